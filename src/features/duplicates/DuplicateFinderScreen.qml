import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Duplicates

// Identical files under one computer folder, one card per set, each copy
// with a button that sends it to the trash. A page of the main window's
// StackView; `folder` is fixed for the life of the page.
Page {
    id: page
    objectName: "duplicateFinderScreen"

    property string folder
    // Emitted by the back control when the page is not on a StackView.
    signal backRequested()

    title: "Duplicate files"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }

    DuplicateFinderController {
        id: finder
        objectName: "duplicateFinder"
        folder: page.folder
    }

    header: PageHeader {
        title: page.title
        onBackRequested: page.backRequested()
        IconButton {
            objectName: "rescanButton"
            iconName: "refresh"
            toolTip: "Rescan"
            enabled: !finder.scanning
            onClicked: finder.rescan()
        }
    }

    // Scanning: a spinner above the wait text.
    Column {
        objectName: "scanningState"
        visible: finder.scanning
        anchors.centerIn: parent
        spacing: 16

        CircularProgress {
            objectName: "scanSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            indeterminate: true
            Accessible.name: "Scanning for duplicates…"
        }
        T.Label {
            objectName: "scanningText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Scanning for duplicates…"
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
    }

    // A failed scan: what went wrong, and the way to try again.
    ColumnLayout {
        objectName: "failedState"
        visible: !finder.scanning && finder.error !== ""
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 36
            color: Theme.error
        }
        T.Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "The scan failed"
            font: Theme.titleMedium
            color: Theme.onSurface
        }
        T.Label {
            objectName: "scanError"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: finder.error
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        TonalButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Scan again"
            iconName: "refresh"
            onClicked: finder.rescan()
        }
    }

    // An icon of the product's own font: the type has no emoji.
    Column {
        visible: !finder.scanning && finder.error === "" && finder.setCount === 0
        anchors.centerIn: parent
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "check_circle"
            size: 48
            color: Theme.primary
        }
        T.Label {
            objectName: "noDuplicatesText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No duplicate files found"
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
    }

    ColumnLayout {
        objectName: "resultsState"
        visible: !finder.scanning && finder.error === "" && finder.setCount > 0
        anchors.fill: parent
        spacing: 0

        T.Label {
            objectName: "summaryText"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            text: finder.summary
            font: Theme.titleSmall
            color: Theme.onSurface
            elide: Text.ElideRight
        }
        Divider {
            Layout.fillWidth: true
        }
        ListView {
            id: sets
            objectName: "duplicateSets"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            topMargin: 12
            bottomMargin: 12
            model: finder.groups
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Duplicate sets"

            delegate: Card {
                id: card
                required property var modelData
                required property int index
                objectName: "duplicateSet" + index
                x: 16
                width: sets.width - 32
                variant: "outlined"
                padding: 12
                Accessible.role: Accessible.Grouping
                Accessible.name: modelData.title

                contentItem: Column {
                    spacing: 4

                    T.Label {
                        objectName: "setTitle" + card.index
                        width: parent.width
                        leftPadding: 4
                        bottomPadding: 4
                        text: card.modelData.title
                        font: Theme.titleSmall
                        color: Theme.primary
                    }
                    Repeater {
                        model: card.modelData.files
                        delegate: Item {
                            id: copyRow
                            required property var modelData
                            width: parent.width
                            implicitHeight: 56

                            Icon {
                                id: fileIcon
                                anchors.left: parent.left
                                anchors.leftMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                name: "insert_drive_file"
                            }
                            Column {
                                anchors.left: fileIcon.right
                                anchors.leftMargin: 12
                                anchors.right: deleteButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                T.Label {
                                    width: parent.width
                                    text: copyRow.modelData.name
                                    font: Theme.bodyLarge
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                T.Label {
                                    width: parent.width
                                    text: copyRow.modelData.path
                                    font: Theme.bodySmall
                                    color: Theme.onSurfaceVariant
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                            IconButton {
                                id: deleteButton
                                objectName: "deleteCopy:" + copyRow.modelData.path
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                iconName: "delete_outline"
                                toolTip: "Delete this copy to trash"
                                Accessible.name: toolTip + ": " + copyRow.modelData.path
                                onClicked: finder.trashCopy(copyRow.modelData.path)
                            }
                        }
                    }
                }
            }
        }
    }
}
