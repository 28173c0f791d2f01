import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// One row of a list: optional leading icon, a headline (text), an optional
// supporting line, optional trailing text or icon. selected fills the row.
T.ItemDelegate {
    id: row

    property string supportingText: ""
    property string leadingIcon: ""
    property string trailingText: ""
    property string trailingIcon: ""
    property bool selected: highlighted

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: supportingText !== "" ? 72 : 56
    leftPadding: 16
    rightPadding: 24
    topPadding: 8
    bottomPadding: 8
    spacing: 16
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    readonly property color headlineColor: !enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                                         : selected ? Theme.onSecondaryContainer : Theme.onSurface
    readonly property color secondaryColor: !enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                                          : selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant

    contentItem: Item {
        implicitWidth: lead.width + texts.implicitWidth + trail.implicitWidth + 2 * row.spacing
        implicitHeight: texts.implicitHeight

        Icon {
            id: lead
            visible: row.leadingIcon !== ""
            width: visible ? 24 : 0
            name: row.leadingIcon
            color: row.secondaryColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            anchors.left: lead.right
            anchors.leftMargin: lead.visible ? row.spacing : 0
            anchors.right: trail.left
            anchors.rightMargin: trail.implicitWidth > 0 ? row.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
            T.Label {
                width: parent.width
                text: row.text
                font: Theme.bodyLarge
                color: row.headlineColor
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            T.Label {
                width: parent.width
                visible: row.supportingText !== ""
                text: row.supportingText
                font: Theme.bodyMedium
                color: row.secondaryColor
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
        Row {
            id: trail
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            T.Label {
                visible: row.trailingText !== ""
                text: row.trailingText
                font: Theme.labelSmall
                color: row.secondaryColor
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
            Icon {
                visible: row.trailingIcon !== ""
                name: row.trailingIcon
                color: row.secondaryColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        color: row.selected ? Theme.secondaryContainer : "transparent"
        StateLayer {
            tint: Theme.onSurface
            visible: row.enabled
            hovered: row.hovered
            pressed: row.down
            focused: row.visualFocus
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Accessible.description: supportingText
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    // Return and Enter open the row as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
