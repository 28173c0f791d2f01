import QtQuick
import Tarnwick.Ui

// A soft shadow under a rounded surface, from a few stacked translucent
// outlines of the shadow colour (level 1 to 3 of the Material scale).
Item {
    id: elevation
    property int level: 1
    property real radius: 0

    Repeater {
        model: elevation.level > 0 ? 3 : 0
        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * elevation.level * 0.8
            x: -spread / 2
            y: -spread / 2 + elevation.level
            width: elevation.width + spread
            height: elevation.height + spread
            radius: elevation.radius + spread / 2
            color: Theme.alpha(Theme.shadow, Theme.dark ? 0.16 : 0.045)
        }
    }
}
