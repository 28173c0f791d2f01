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
            }
        }
    }

    // Screens that exist; the others open as a placeholder.
    readonly property var pages: ({
        duplicates: "qrc:/Tarnwick/Duplicates/DuplicateFinderScreen.qml"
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
            objectName: "placeholderPage"
            background: Rectangle { color: Theme.surface }
            header: Rectangle {
                implicitHeight: 56
                color: Theme.surfaceContainer
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 4
                    spacing: 4
                    IconButton {
                        objectName: "backButton"
                        iconName: "arrow_back"
                        toolTip: "Back"
                        onClicked: stack.pop()
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.parent.parent.title
                        font: Theme.titleLarge
                        color: Theme.onSurface
                    }
                }
            }
        }
    }

    // The window's message bar: one message at a time, the rest wait.
    Rectangle {
        id: messageBar
        objectName: "messageBar"
        readonly property var queue: BrowserScreenModel.messages
        visible: queue.showing
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        width: Math.min(parent.width - 32, Math.max(344, messageRow.implicitWidth + 32))
        height: 48
        radius: Theme.shapeExtraSmall
        color: Theme.inverseSurface
        Elevation { anchors.fill: parent; radius: parent.radius; level: 3; z: -1 }
        RowLayout {
            id: messageRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 4
            Label {
                objectName: "messageText"
                text: messageBar.queue.text
                color: Theme.inverseOnSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            // On the inverse surface the action takes the inverse primary colour.
            Button {
                objectName: "messageAction"
                visible: messageBar.queue.actionLabel !== ""
                text: messageBar.queue.actionLabel
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                topPadding: 0
                bottomPadding: 0
                Layout.fillHeight: true
                contentItem: Label {
                    text: parent.text
                    font: Theme.labelLarge
                    color: Theme.inversePrimary
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: messageBar.queue.triggerAction()
            }
            Button {
                objectName: "messageClose"
                flat: true
                Accessible.name: "Dismiss"
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered
                ToolTip.text: "Dismiss"
                contentItem: Icon { name: "close"; size: 20; color: Theme.inverseOnSurface }
                onClicked: messageBar.queue.dismiss()
            }
        }
    }
}
