import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarnwick.Ui
import Tarnwick.Settings

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Android Tarnwick"
    width: 1200
    height: 760
    minimumWidth: 720
    minimumHeight: 480
    visible: true

    // The look follows the theme settings; Theme animates every colour.
    color: Theme.surface
    font: Theme.bodyMedium
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary
    Binding { target: Theme; property: "seedName"; value: ThemeSettings.seedName }
    Binding { target: Theme; property: "mode"; value: ThemeSettings.mode }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: Page {
            objectName: "browserPlaceholder"
            Label {
                anchors.centerIn: parent
                text: "Android Tarnwick"
                font.pixelSize: 22
            }
        }
    }
}
