import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A single-line field in an outline whose label rests inside while the field
// is empty and unfocused, and otherwise sits in a gap of the outline. The
// supporting text (or, when set, the error text) goes under the field.
T.TextField {
    id: control

    property string label: ""
    property string supportingText: ""
    property string errorText: ""
    // What the field is drawn on: the label's gap in the outline is filled with it.
    property color labelBackground: Theme.surface

    readonly property bool hasError: errorText !== ""
    readonly property bool floated: activeFocus || text !== "" || preeditText !== ""
    readonly property real boxHeight: 56
    readonly property string below: hasError ? errorText : supportingText
    readonly property color accent: !enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                                  : hasError ? Theme.error
                                  : activeFocus ? Theme.primary : Theme.onSurfaceVariant

    implicitWidth: 280
    implicitHeight: boxHeight + (below !== "" ? 20 : 0)
    leftPadding: 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 16 + (implicitHeight - boxHeight)
    bottomInset: implicitHeight - boxHeight
    verticalAlignment: TextInput.AlignVCenter

    font: Theme.bodyLarge
    color: enabled ? Theme.onSurface : Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
    selectionColor: Theme.alpha(Theme.primary, 0.4)
    selectedTextColor: Theme.onSurface
    placeholderTextColor: Theme.onSurfaceVariant
    hoverEnabled: true
    selectByMouse: true

    T.Label {
        x: control.leftPadding
        y: control.topPadding
        height: control.boxHeight - control.topPadding - 16
        verticalAlignment: Text.AlignVCenter
        visible: control.floated && control.text === "" && control.placeholderText !== ""
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        Accessible.ignored: true
    }

    background: Item {
        implicitWidth: 280
        implicitHeight: 56

        Rectangle {
            anchors.fill: parent
            radius: Theme.shapeExtraSmall
            color: "transparent"
            border.width: control.activeFocus || control.hasError && control.hovered ? 2 : 1
            border.color: control.activeFocus || control.hasError ? control.accent
                        : !control.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
                        : control.hovered ? Theme.onSurface : Theme.outline
        }

        // The floating label, with a gap cut into the outline behind it.
        Rectangle {
            visible: control.label !== "" && control.floated
            x: floatingLabel.x - 4
            y: 0
            width: floatingLabel.width + 8
            height: 2
            color: control.labelBackground
        }
        T.Label {
            id: floatingLabel
            visible: control.label !== ""
            text: control.label
            x: control.floated ? 12 : control.leftPadding
            y: control.floated ? -height / 2 : (parent.height - height) / 2
            font: control.floated ? Theme.bodySmall : Theme.bodyLarge
            color: control.floated ? control.accent
                 : control.enabled ? Theme.onSurfaceVariant : Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
            Accessible.ignored: true
            Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }

        T.Label {
            visible: control.below !== ""
            y: parent.height + 4
            x: 16
            width: parent.width - 32
            text: control.below
            font: Theme.bodySmall
            color: control.hasError ? Theme.error : Theme.onSurfaceVariant
            elide: Text.ElideRight
        }
    }

    Accessible.role: Accessible.EditableText
    Accessible.name: control.label
    Accessible.description: below
}
