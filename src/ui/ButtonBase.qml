import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// Common button of the Material 3 manner: fully rounded, 40 px high, label in
// sentence case. The four kinds differ only in variant.
T.Button {
    id: control

    // "filled", "tonal", "outlined" or "text"
    property string variant: "filled"
    // Optional leading icon, by ligature name.
    property string iconName: ""
    // Uses the error colours (for an action that removes something).
    property bool destructive: false

    readonly property color containerColor: {
        if (variant === "outlined" || variant === "text")
            return "transparent"
        if (!enabled)
            return Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
        if (variant === "tonal")
            return destructive ? Theme.errorContainer : Theme.secondaryContainer
        return destructive ? Theme.error : Theme.primary
    }
    readonly property color contentColor: {
        if (!enabled)
            return Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
        if (variant === "filled")
            return destructive ? Theme.onError : Theme.onPrimary
        if (variant === "tonal")
            return destructive ? Theme.onErrorContainer : Theme.onSecondaryContainer
        return destructive ? Theme.error : Theme.primary
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 40
    leftPadding: variant === "text" ? 12 : (iconName !== "" ? 16 : 24)
    rightPadding: variant === "text" ? (iconName !== "" ? 16 : 12) : 24
    topPadding: 0
    bottomPadding: 0
    spacing: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font: Theme.labelLarge

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            Icon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 18
                color: control.contentColor
                anchors.verticalCenter: parent.verticalCenter
            }
            T.Label {
                text: control.text
                font: control.font
                color: control.contentColor
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: height / 2
        color: control.containerColor
        border.width: control.variant === "outlined" ? 1 : 0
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

    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: text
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
