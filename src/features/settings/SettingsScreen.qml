import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Settings

// The application's settings: a way into the devices page, the theme, the
// adb executable and the platform-tools download, and the version. Every
// setting takes effect at once. A page of the main window's StackView.
Page {
    id: page
    objectName: "settingsScreen"
    title: "Settings"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }

    signal backRequested()

    SettingsScreenController {
        id: settings
        objectName: "settingsController"
    }

    function openDevices() {
        if (page.StackView.view)
            page.StackView.view.push("qrc:/Tarnwick/Devices/DevicesScreen.qml")
    }

    header: PageHeader {
        title: page.title
        onBackRequested: page.backRequested()
    }

    Flickable {
        id: scroller
        objectName: "settingsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: "Settings"

        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 8

            Card {
                Layout.fillWidth: true
                padding: 0
                clip: true
                ListRow {
                    objectName: "devicesEntry"
                    width: parent.width
                    leadingIcon: "devices"
                    text: "Devices"
                    supportingText: "Disconnect, switch to Wi-Fi, reconnect saved devices"
                    trailingIcon: "chevron_right"
                    onClicked: page.openDevices()
                }
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }

            // ---- theme
            Label { text: "Theme"; font: Theme.titleMedium; color: Theme.onSurface }
            Label { text: "Accent color"; font: Theme.bodyMedium; color: Theme.onSurfaceVariant }
            Flow {
                objectName: "swatches"
                Layout.fillWidth: true
                spacing: 12
                Accessible.role: Accessible.Grouping
                Accessible.name: "Accent color"
                Repeater {
                    model: ThemeSettings.palette
                    // A radio button keeps its role on Qt 6.4, where other buttons read as push buttons.
                    delegate: T.RadioButton {
                        id: swatch
                        required property var modelData
                        readonly property bool chosen: ThemeSettings.seedName === modelData.name
                        objectName: "swatch_" + modelData.name
                        implicitWidth: 44
                        implicitHeight: 44
                        checkable: false
                        autoExclusive: false
                        checked: chosen
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        onClicked: ThemeSettings.setSeed(modelData.name)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        background: Rectangle {
                            radius: width / 2
                            color: swatch.modelData.color
                            border.width: 3
                            border.color: swatch.chosen ? Theme.onSurface : "transparent"
                            FocusRing {
                                visible: swatch.visualFocus
                                controlRadius: 22
                            }
                        }
                        contentItem: Item {
                            Icon {
                                anchors.centerIn: parent
                                visible: swatch.chosen
                                name: "check"
                                size: 22
                                color: Theme.markOn(swatch.modelData.color)
                            }
                        }
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.name
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.onPressAction: swatch.clicked()
                        Accessible.onToggleAction: swatch.clicked()
                    }
                }
            }
            Label {
                Layout.topMargin: 8
                text: "Appearance"
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            SegmentedButton {
                objectName: "themeMode"
                name: "Appearance"
                checkMark: false
                Layout.preferredWidth: 320
                model: ["System", "Light", "Dark"]
                currentIndex: ["system", "light", "dark"].indexOf(ThemeSettings.mode)
                onActivated: (index) => {
                    ThemeSettings.setMode(["system", "light", "dark"][index])
                    currentIndex = Qt.binding(() => ["system", "light", "dark"].indexOf(ThemeSettings.mode))
                }
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }

            // ---- transfers
            Label { text: "Transfers"; font: Theme.titleMedium; color: Theme.onSurface }
            CheckBox {
                objectName: "checkCopiesByContent"
                text: "Check copies by content"
                checked: settings.checkCopies
                onToggled: settings.checkCopies = checked
                Accessible.name: text
                Accessible.description: checkCopiesHelp.text
                Accessible.onToggleAction: toggle()
                Accessible.onPressAction: toggle()
            }
            Label {
                id: checkCopiesHelp
                Layout.fillWidth: true
                text: "A move always compares each copy with its original by checksum before the original goes to the trash. This compares copies too; it reads every file once more on both sides."
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }

            // ---- adb
            Label { text: "ADB binary"; font: Theme.titleMedium; color: Theme.onSurface }
            Label {
                objectName: "currentlyUsing"
                Layout.fillWidth: true
                text: "Currently using: " + settings.currentPath
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.WrapAnywhere
            }
            Label {
                objectName: "currentVersion"
                Layout.fillWidth: true
                visible: text !== ""
                text: settings.currentVersion
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            OutlinedTextField {
                id: pathField
                objectName: "pathField"
                Layout.fillWidth: true
                Layout.topMargin: 4
                label: "Custom adb path (leave empty to auto-detect)"
                text: settings.pathField
                onTextEdited: settings.pathField = text
                onAccepted: if (!settings.installing) settings.savePath()
            }
            RowLayout {
                spacing: 8
                FilledButton {
                    objectName: "savePathButton"
                    text: "Save path"
                    iconName: "save"
                    enabled: !settings.installing
                    onClicked: settings.savePath()
                }
                OutlinedButton {
                    objectName: "autoDetectButton"
                    text: "Auto-detect"
                    iconName: "autorenew"
                    enabled: !settings.installing
                    onClicked: settings.autoDetect()
                }
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }

            // ---- platform tools
            Label { text: "Don't have the Android SDK?"; font: Theme.titleMedium; color: Theme.onSurface }
            Label {
                Layout.fillWidth: true
                text: "Download the official Android SDK Platform Tools from Google and use the bundled adb. Nothing else is installed."
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            FilledButton {
                objectName: "downloadButton"
                Layout.topMargin: 4
                text: "Download Platform Tools"
                iconName: "download"
                enabled: !settings.installing
                onClicked: settings.downloadPlatformTools()
            }
            LinearProgress {
                objectName: "installProgress"
                Layout.fillWidth: true
                Layout.topMargin: 16
                visible: settings.installing
                indeterminate: settings.progress < 0
                value: Math.max(0, settings.progress)
                Accessible.name: "Download progress"
            }
            TextEdit {
                objectName: "settingsMessage"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: settings.message !== ""
                text: settings.message
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: Theme.bodyMedium
                color: Theme.onSurface
                selectionColor: Theme.primaryContainer
                selectedTextColor: Theme.onPrimaryContainer
                activeFocusOnTab: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 16; Layout.bottomMargin: 8 }

            DiagnosticsController { id: diagnostics }
            OutlinedButton {
                objectName: "copyDiagnosticsButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Copy diagnostics"
                iconName: "content_copy"
                enabled: !diagnostics.busy
                onClicked: diagnostics.copy()
            }

            Label {
                objectName: "versionLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: settings.versionLine
                font: Theme.bodySmall
                // The outline role is too faint for text on the surface.
                color: Theme.onSurfaceVariant
            }
        }
    }
}
