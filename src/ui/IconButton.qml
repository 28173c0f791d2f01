import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// An icon-only button. Its tooltip is its accessible name, so screen readers
// and people who hover or tab to it read the same words.
T.Button {
    id: control

    property string iconName
    property string toolTip
    // "standard", "filled", "tonal" or "outlined"
    property string variant: "standard"
    // Uses the error colour for the icon (standard variant).
    property bool destructive: false

    readonly property bool selected: checkable && checked
    readonly property color containerColor: {
        if (variant === "standard")
            return "transparent"
        if (!enabled)
            return variant === "outlined" && !selected ? "transparent"
                                                       : Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
        if (variant === "filled")
            return checkable && !checked ? Theme.surfaceContainerHighest : Theme.primary
        if (variant === "tonal")
            return checkable && !checked ? Theme.surfaceContainerHighest : Theme.secondaryContainer
        return selected ? Theme.inverseSurface : "transparent"
    }
    readonly property color contentColor: {
        if (!enabled)
            return Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
        if (variant === "filled")
            return checkable && !checked ? Theme.primary : Theme.onPrimary
        if (variant === "tonal")
            return checkable && !checked ? Theme.onSurfaceVariant : Theme.onSecondaryContainer
        if (variant === "outlined")
            return selected ? Theme.inverseOnSurface : Theme.onSurfaceVariant
        if (destructive)
            return Theme.error
        return selected ? Theme.primary : Theme.onSurfaceVariant
    }

    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            color: control.contentColor
        }
    }

    background: Rectangle {
        radius: width / 2
        color: control.containerColor
        border.width: control.variant === "outlined" && !control.selected ? 1 : 0
        border.color: control.enabled ? Theme.outline : Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)

        StateLayer {
            radius: parent.radius
            tint: control.contentColor
            visible: control.enabled
            hovered: control.hovered
            pressed: control.down
            focused: control.visualFocus
        }
        FocusRing {
            visible: control.visualFocus
            controlRadius: parent.radius
        }
    }

    PlainTooltip {
        text: control.toolTip
        visible: control.toolTip !== "" && (control.hovered || control.visualFocus)
    }

    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: toolTip
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: control.activate()

    // Return and Enter press it as Space does.
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    function activate() {
        if (checkable)
            toggle()
        clicked()
    }
}
