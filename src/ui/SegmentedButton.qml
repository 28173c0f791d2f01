import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A single-choice row of segments. model: texts, or objects with text and
// iconName. The chosen segment is filled and marked with a check.
Item {
    id: root

    property var model: []
    property int currentIndex: -1
    // The accessible name of the whole group.
    property string name: ""
    // Whether the chosen segment also carries a check mark.
    property bool checkMark: true
    signal activated(int index)

    readonly property int count: model ? model.length : 0
    implicitWidth: Math.max(row.implicitWidth, 48 * count)
    implicitHeight: 40

    Accessible.role: Accessible.Grouping
    Accessible.name: name

    Row {
        id: row
        anchors.fill: parent
        Repeater {
            model: root.model
            // A radio button, so that Qt 6.4 keeps the role: it gives every
            // other button the push-button role whatever QML sets.
            delegate: T.RadioButton {
                id: segment
                required property var modelData
                required property int index
                readonly property string label: typeof modelData === "string" ? modelData : (modelData.text || "")
                readonly property string iconName: typeof modelData === "string" ? "" : (modelData.iconName || "")
                readonly property bool first: index === 0
                readonly property bool last: index === root.count - 1
                readonly property color contentColor: !root.enabled
                    ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                    : checked ? Theme.onSecondaryContainer : Theme.onSurface

                objectName: (root.objectName || "segmentedButton") + "Segment" + index
                width: Math.max(implicitWidth, root.width / Math.max(1, root.count))
                height: root.height
                implicitWidth: content.implicitWidth + 24
                // The chosen segment follows currentIndex; a press does not toggle it.
                checkable: false
                autoExclusive: false
                checked: index === root.currentIndex
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                onClicked: {
                    root.currentIndex = index
                    root.activated(index)
                }

                contentItem: Item {
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 8
                        Icon {
                            readonly property bool marked: segment.checked && root.checkMark
                            visible: marked || segment.iconName !== ""
                            name: marked ? "check" : segment.iconName
                            size: 18
                            color: segment.contentColor
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        T.Label {
                            text: segment.label
                            font: Theme.labelLarge
                            color: segment.contentColor
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                    }
                }
                background: Item {
                    SegmentShape {
                        anchors.fill: parent
                        roundLeft: segment.first
                        roundRight: segment.last
                        color: Theme.secondaryContainer
                        visible: segment.checked
                    }
                    SegmentShape {
                        anchors.fill: parent
                        roundLeft: segment.first
                        roundRight: segment.last
                        color: segment.contentColor
                        opacity: segment.down ? Theme.pressedOpacity
                                 : segment.visualFocus ? Theme.focusOpacity
                                 : segment.hovered ? Theme.hoverOpacity : 0
                    }
                    Rectangle {
                        visible: !segment.first
                        width: 1
                        height: parent.height
                        color: Theme.outline
                    }
                }

                Accessible.role: Accessible.RadioButton
                Accessible.name: label
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: segment.clicked()
                Accessible.onToggleAction: segment.clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: root.enabled ? Theme.outline : Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
    }
}
