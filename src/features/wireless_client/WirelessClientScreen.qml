import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.WirelessClient

// Finding, connecting to and browsing the companion app over Wi-Fi. Keeps no
// connection state of its own: the connection outlives the page.
Page {
    id: page
    objectName: "wirelessClientScreen"

    readonly property var link: WirelessConnection
    // Emitted by the back control when the page is not on a StackView.
    signal backRequested()

    title: "Wi-Fi Connect"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }

    function find() {
        page.link.search().then(function(found) {
            if (!page || found.length === 0)
                return
            if (found.length === 1)
                page.chooseAddress(found[0].hostPort)
            else
                phonesDialog.show(found)
        })
    }
    function chooseAddress(hostPort) {
        hostField.text = hostPort
        page.link.setHost(hostPort)
    }
    function connectNow() {
        page.link.connectTo(hostField.text, pinField.text)
    }

    header: PageHeader {
        id: pageHeader
        title: page.title
        onBackRequested: page.backRequested()

        IconButton {
            objectName: "upButton"
            visible: page.link.connected
            iconName: "arrow_upward"
            toolTip: "Up"
            enabled: !page.link.busy
            onClicked: page.link.up()
        }
        IconButton {
            objectName: "uploadButton"
            visible: page.link.connected
            iconName: "upload"
            toolTip: "Upload a file here"
            enabled: !page.link.busy
            onClicked: uploadPanel.open()
        }
        IconButton {
            objectName: "refreshButton"
            visible: page.link.connected
            iconName: "refresh"
            toolTip: "Refresh"
            enabled: !page.link.busy
            onClicked: page.link.reload()
        }
        IconButton {
            objectName: "disconnectButton"
            visible: page.link.connected
            iconName: "link_off"
            toolTip: "Disconnect"
            onClicked: page.link.disconnect()
        }
    }

    FileDialog {
        id: uploadPanel
        objectName: "uploadPanel"
        title: "Upload a file here"
        fileMode: FileDialog.OpenFile
        currentFolder: page.link.uploadStartFolder
        onAccepted: {
            const path = decodeURIComponent(selectedFile.toString().replace(/^file:\/\//, ""))
            page.link.uploadFile(path, path.substring(path.lastIndexOf("/") + 1))
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: topRow
            // What the two fields share: the address takes two parts, the PIN one.
            // From the page, not the row itself: the row's width follows its children.
            readonly property real fieldSpace: page.width - 32 - findButton.implicitWidth
                                               - connectButton.implicitWidth - 3 * spacing
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 12

            OutlinedTextField {
                id: hostField
                objectName: "hostField"
                Layout.preferredWidth: topRow.fieldSpace * 2 / 3
                // The fields give way first when the window is narrow, so nothing spills.
                Layout.minimumWidth: 96
                label: "Phone address (e.g. 192.168.1.50:7321)"
                text: page.link.host
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
                Accessible.name: label
                Keys.onReturnPressed: if (!page.link.busy) page.connectNow()
                Keys.onEnterPressed: if (!page.link.busy) page.connectNow()
            }
            OutlinedTextField {
                id: pinField
                objectName: "pinField"
                Layout.preferredWidth: topRow.fieldSpace / 3
                Layout.minimumWidth: 96
                label: "PIN"
                text: page.link.pin
                property bool hidden: false
                echoMode: hidden ? TextInput.Password : TextInput.Normal
                rightPadding: 52
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                Accessible.name: label
                Keys.onReturnPressed: if (!page.link.busy) page.connectNow()
                Keys.onEnterPressed: if (!page.link.busy) page.connectNow()

                IconButton {
                    objectName: "pinVisibilityButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    y: (pinField.boxHeight - height) / 2
                    iconName: pinField.hidden ? "visibility" : "visibility_off"
                    toolTip: pinField.hidden ? "Show PIN" : "Hide PIN"
                    onClicked: pinField.hidden = !pinField.hidden
                }
            }
            OutlinedButton {
                id: findButton
                objectName: "findButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                text: "Find"
                iconName: "wifi_find"
                enabled: !page.link.busy
                onClicked: page.find()
            }
            FilledButton {
                id: connectButton
                objectName: "connectButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                text: page.link.connected ? "Reconnect" : "Connect"
                enabled: !page.link.busy
                onClicked: page.connectNow()
            }
        }

        TextEdit {
            objectName: "pathText"
            visible: page.link.connected
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 4
            text: page.link.path
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            selectionColor: Theme.alpha(Theme.primary, 0.4)
            selectedTextColor: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: "Phone folder " + text
        }

        LinearProgress {
            objectName: "busyBar"
            Layout.fillWidth: true
            visible: page.link.busy
            indeterminate: page.link.progress < 0
            value: Math.max(page.link.progress, 0)
            Accessible.role: Accessible.ProgressBar
            Accessible.name: page.link.progress < 0 ? "Working" : Math.round(page.link.progress * 100) + "%"
        }
        Item {
            // Keeps the layout still while the bar comes and goes.
            visible: !page.link.busy
            Layout.preferredHeight: 4
        }

        Divider { Layout.fillWidth: true }

        ListView {
            id: entryList
            objectName: "entryList"
            visible: page.link.connected
            Layout.fillWidth: true
            // Never wider than the page, whatever the rows ask for.
            Layout.maximumWidth: page.width
            Layout.fillHeight: true
            clip: true
            model: page.link.entries
            keyNavigationEnabled: true
            activeFocusOnTab: true
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: "Files on the phone"
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: entryRow
                required property var modelData
                required property int index
                objectName: "entry_" + modelData.name
                width: ListView.view.width
                height: 52

                ListRow {
                    id: entryItem
                    objectName: "entryRow_" + entryRow.modelData.name
                    anchors.fill: parent
                    rightPadding: 8
                    text: entryRow.modelData.name
                    highlighted: entryList.currentIndex === entryRow.index && entryList.activeFocus
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        entryList.currentIndex = entryRow.index
                        page.link.openAt(entryRow.index)
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        Icon {
                            name: entryRow.modelData.isDir ? "folder" : "insert_drive_file"
                            color: entryRow.modelData.isDir ? Theme.folder : Theme.onSurfaceVariant
                        }
                        T.Label {
                            Layout.fillWidth: true
                            text: entryRow.modelData.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.bodyLarge
                            color: Theme.onSurface
                            Accessible.ignored: true
                        }
                        // Inside the row, so that row and button never cover each other.
                        IconButton {
                            objectName: "downloadButton_" + entryRow.modelData.name
                            iconName: "download"
                            toolTip: entryRow.modelData.isDir ? "Download folder (zip) to ~/Downloads"
                                                              : "Download to ~/Downloads"
                            Accessible.name: toolTip + ": " + entryRow.modelData.name
                            enabled: !page.link.busy
                            onClicked: page.link.downloadAt(entryRow.index)
                        }
                    }
                }
            }

            // Return opens the current folder, D downloads the current entry.
            Keys.onReturnPressed: if (currentIndex >= 0) page.link.openAt(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) page.link.openAt(currentIndex)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Backspace && !page.link.busy) {
                    page.link.up()
                    event.accepted = true
                } else if (event.key === Qt.Key_D && currentIndex >= 0 && !page.link.busy) {
                    page.link.downloadAt(currentIndex)
                    event.accepted = true
                }
            }
            onCountChanged: if (currentIndex >= count) currentIndex = count - 1
        }

        Item {
            visible: !page.link.connected
            Layout.fillWidth: true
            Layout.fillHeight: true

            T.Label {
                objectName: "hintText"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Enter the address + PIN shown on the phone’s Wi-Fi Server screen, then Connect."
                font: Theme.bodyLarge
                color: Theme.onSurfaceVariant
            }
        }

        Divider {
            visible: page.link.hasStatus
            Layout.fillWidth: true
        }
        TextEdit {
            objectName: "statusText"
            visible: page.link.hasStatus
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.leftMargin: 16
            text: page.link.status
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            selectionColor: Theme.alpha(Theme.primary, 0.4)
            selectedTextColor: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Several phones answered: the user picks one.
    ConfirmDialog {
        id: phonesDialog
        objectName: "phonesDialog"
        title: "Phones found"
        confirmText: ""
        width: Math.min(page.width - 48, 420)

        property var phones: []
        function show(found) {
            phones = found
            open()
        }

        ListView {
            objectName: "phonesList"
            width: parent.width
            height: Math.min(contentHeight, 320)
            clip: true
            model: phonesDialog.phones
            activeFocusOnTab: true
            keyNavigationEnabled: true
            focus: true
            Accessible.role: Accessible.List
            Accessible.name: "Phones found"
            delegate: ListRow {
                required property var modelData
                required property int index
                objectName: "phone_" + index
                width: ListView.view.width
                text: modelData.name + "  ·  " + modelData.hostPort
                highlighted: ListView.isCurrentItem && ListView.view.activeFocus
                onClicked: {
                    phonesDialog.close()
                    page.chooseAddress(modelData.hostPort)
                }
            }
            Keys.onReturnPressed: if (currentItem) currentItem.clicked()
        }
    }
}
