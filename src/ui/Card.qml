import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A container for related content. variant: "filled", "elevated" or "outlined".
T.Pane {
    id: card
    property string variant: "filled"

    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)

    background: Item {
        Elevation {
            anchors.fill: parent
            radius: Theme.shapeMedium
            level: card.variant === "elevated" ? 1 : 0
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.shapeMedium
            color: card.variant === "filled" ? Theme.surfaceContainerHighest
                 : card.variant === "elevated" ? Theme.surfaceContainerLow : Theme.surface
            border.width: card.variant === "outlined" ? 1 : 0
            border.color: Theme.outlineVariant
        }
    }
}
