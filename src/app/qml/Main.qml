import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarnwick.Ui
import Tarnwick.Settings
import Tarnwick.Browser
import QtQuick.Layouts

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
        initialItem: BrowserScreen {
            onOpenPage: (name, properties) => {
                if (window.pages[name])
                    stack.push(window.pages[name], properties)
                else
                    stack.push(placeholderPage, { title: window.pageTitles[name] || name })
                // The keyboard goes into the page that opened, not left behind in
                // the panes; once the press that opened it has finished.
                const opened = stack.currentItem
                opened.forceActiveFocus()
                Qt.callLater(() => { if (stack.currentItem === opened) opened.forceActiveFocus() })
            }
        }
    }

    // Screens that exist; the others open as a placeholder.
    readonly property var pages: ({
        duplicates: "qrc:/Tarnwick/Duplicates/DuplicateFinderScreen.qml",
        trash: "qrc:/Tarnwick/Trash/TrashScreen.qml",
        companion: "qrc:/Tarnwick/WirelessClient/WirelessClientScreen.qml",
        wireless: "qrc:/Tarnwick/Wireless/WirelessScreen.qml",
        settings: "qrc:/Tarnwick/Settings/SettingsScreen.qml"
    })
    readonly property var pageTitles: ({
        wireless: "Wi-Fi via ADB",
        companion: "Wi-Fi via the Tarnwick app",
        duplicates: "Find duplicates",
        trash: "Trash",
        settings: "Settings"
    })

    // Screens still to come open as an empty titled page with a back control.
    Component {
        id: placeholderPage
        Page {
            id: placeholder
            objectName: "placeholderPage"
            background: Rectangle { color: Theme.surface }
            header: PageHeader { title: placeholder.title }
        }
    }

    // The window's message bar: one message at a time, the rest wait. It
    // keeps clear of the transfer bar at the bottom of the main window.
    SnackbarHost {
        anchors.fill: parent
        anchors.bottomMargin: 56
        queue: BrowserScreenModel.messages.queue
    }
}
