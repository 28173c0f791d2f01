import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// Every shared component on one page, for looking at them in light and dark
// and for every seed colour. For screenshots, showcase opens the dialogs in
// place and posts a message.
Rectangle {
    id: page
    objectName: "gallery"

    property bool showcase: false

    implicitWidth: 1280
    implicitHeight: 1040
    color: Theme.surface

    // Popups need the window, which the page gets only after it is created.
    Timer {
        interval: 50
        running: page.showcase
        onTriggered: {
            confirm.open()
            prompt.open()
            messages.post("Pixel 7 connected over USB", "Make wireless", 6000, true)
        }
    }

    SnackbarQueue {
        id: messages
    }

    // Top app bar with the look's two choices.
    Rectangle {
        id: appBar
        width: parent.width
        height: 64
        color: Theme.surfaceContainer

        T.Label {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "Component gallery"
            font: Theme.titleLarge
            color: Theme.onSurface
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 24

            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: Theme.palette
                    delegate: T.RadioButton {
                        id: swatch
                        required property var modelData
                        readonly property bool chosen: Theme.seedName === modelData.name
                        checkable: false
                        autoExclusive: false
                        checked: chosen
                        objectName: "swatch" + modelData.name
                        width: 32
                        height: 32
                        hoverEnabled: true
                        onClicked: Theme.seedName = modelData.name
                        contentItem: Item {}
                        background: Rectangle {
                            radius: width / 2
                            color: swatch.modelData.color
                            border.width: swatch.chosen ? 3 : 0
                            border.color: Theme.onSurface
                            Icon {
                                anchors.centerIn: parent
                                visible: swatch.chosen
                                name: "check"
                                size: 18
                                color: "white"
                            }
                            StateLayer {
                                radius: parent.radius
                                tint: "white"
                                hovered: swatch.hovered
                                pressed: swatch.down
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

            SegmentedButton {
                objectName: "modeChooser"
                name: "Theme mode"
                width: 300
                anchors.verticalCenter: parent.verticalCenter
                model: [{ text: "System", iconName: "" }, { text: "Light", iconName: "" }, { text: "Dark", iconName: "" }]
                currentIndex: ["system", "light", "dark"].indexOf(Theme.mode)
                onActivated: index => Theme.mode = ["system", "light", "dark"][index]
            }
        }
    }

    Flickable {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: grid.height + 48
        clip: true

        Grid {
            id: grid
            x: 24
            y: 24
            columns: 3
            spacing: 24
            readonly property real cellWidth: (page.width - 48 - 2 * spacing) / 3

            // Buttons
            Card {
                width: grid.cellWidth
                variant: "outlined"
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeading { text: "Buttons"; topPadding: 0 }
                    Flow {
                        width: parent.width
                        spacing: 8
                        FilledButton { objectName: "galleryFilled"; text: "Copy to computer" }
                        TonalButton { objectName: "galleryTonal"; text: "Refresh" }
                        OutlinedButton { objectName: "galleryOutlined"; text: "Open folder" }
                        TextButton { objectName: "galleryText"; text: "Cancel" }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        FilledButton { objectName: "galleryFilledIcon"; text: "Upload"; iconName: "upload" }
                        TonalButton { objectName: "galleryTonalIcon"; text: "Make wireless"; iconName: "wifi" }
                        OutlinedButton { objectName: "galleryDestructive"; text: "Delete"; iconName: "delete"; destructive: true }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        FilledButton { objectName: "galleryFilledDisabled"; text: "Disabled"; enabled: false }
                        OutlinedButton { objectName: "galleryOutlinedDisabled"; text: "Disabled"; enabled: false }
                        TextButton { objectName: "galleryTextDisabled"; text: "Disabled"; enabled: false }
                    }
                }
            }

            // Icon buttons and the segmented button
            Card {
                width: grid.cellWidth
                variant: "outlined"
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeading { text: "Icon buttons"; topPadding: 0 }
                    Row {
                        spacing: 8
                        IconButton { objectName: "galleryBack"; iconName: "arrow_back"; toolTip: "Back" }
                        IconButton { objectName: "galleryRefresh"; iconName: "refresh"; toolTip: "Refresh" }
                        IconButton { objectName: "galleryNewFolder"; iconName: "create_new_folder"; toolTip: "New folder"; variant: "filled" }
                        IconButton { objectName: "gallerySettings"; iconName: "settings"; toolTip: "Settings"; variant: "tonal" }
                        IconButton { objectName: "galleryTrash"; iconName: "delete_outline"; toolTip: "Trash"; variant: "outlined" }
                        IconButton { objectName: "galleryStar"; iconName: "star"; toolTip: "Favourite"; checkable: true; checked: true }
                        IconButton { objectName: "galleryDisabledIcon"; iconName: "content_copy"; toolTip: "Copy"; enabled: false }
                    }
                    Item { width: 1; height: 24 }
                    SectionHeading { text: "Segmented button"; topPadding: 0 }
                    SegmentedButton {
                        objectName: "gallerySort"
                        name: "Sort by"
                        width: parent.width
                        model: ["Name", "Size", "Date"]
                        currentIndex: 0
                    }
                    SegmentedButton {
                        objectName: "galleryView"
                        name: "View"
                        width: parent.width * 0.7
                        model: [{ text: "List", iconName: "view_list" }, { text: "Grid", iconName: "grid_view" }]
                        currentIndex: 1
                    }
                }
            }

            // Progress
            Card {
                width: grid.cellWidth
                variant: "outlined"
                Column {
                    width: parent.width
                    spacing: 16
                    SectionHeading { text: "Progress"; topPadding: 0 }
                    T.Label { text: "Copying DCIM  42%"; font: Theme.bodyMedium; color: Theme.onSurfaceVariant }
                    LinearProgress { width: parent.width; value: 0.42 }
                    T.Label { text: "Waiting for the device…"; font: Theme.bodyMedium; color: Theme.onSurfaceVariant }
                    LinearProgress { width: parent.width; indeterminate: true }
                    Row {
                        spacing: 24
                        CircularProgress { value: 0.7 }
                        CircularProgress { indeterminate: true }
                        CircularProgress { size: 24; strokeWidth: 3; indeterminate: true; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }

            // A list
            Card {
                width: grid.cellWidth
                variant: "outlined"
                padding: 0
                topPadding: 8
                bottomPadding: 8
                Column {
                    width: parent.width
                    SectionHeading { text: "Phone"; leftPadding: 16; topPadding: 8 }
                    ListRow { objectName: "rowDcim"; width: parent.width; text: "DCIM"; supportingText: "Folder · 3 Mar 2025"; leadingIcon: "folder" }
                    ListRow { objectName: "rowDownload"; width: parent.width; text: "Download"; supportingText: "Folder · 12 Feb 2025"; leadingIcon: "folder"; selected: true }
                    ListRow { objectName: "rowPhoto"; width: parent.width; text: "IMG_2041.jpg"; leadingIcon: "image"; trailingText: "3.4 MB" }
                    Divider { width: parent.width }
                    ListRow { objectName: "rowTrash"; width: parent.width; text: "Trash"; leadingIcon: "delete_outline"; trailingIcon: "chevron_right" }
                }
            }

            // Text fields
            Card {
                width: grid.cellWidth
                variant: "outlined"
                Column {
                    width: parent.width
                    spacing: 16
                    SectionHeading { text: "Text fields"; topPadding: 0 }
                    OutlinedTextField { objectName: "fieldEmpty"; width: parent.width; label: "Device address" }
                    OutlinedTextField { objectName: "fieldFilled"; width: parent.width; label: "Pairing code"; text: "482913"; supportingText: "Six digits, shown on the phone" }
                    OutlinedTextField { objectName: "fieldError"; width: parent.width; label: "Port"; text: "99999"; errorText: "Enter a port from 1 to 65535" }
                }
            }

            // Cards
            Card {
                width: grid.cellWidth
                variant: "outlined"
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeading { text: "Cards"; topPadding: 0 }
                    Row {
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: ["filled", "elevated", "outlined"]
                            Card {
                                required property string modelData
                                width: (parent.width - 24) / 3
                                height: 96
                                variant: modelData
                                Column {
                                    spacing: 4
                                    Icon { name: "smartphone"; color: Theme.primary }
                                    T.Label { text: modelData.charAt(0).toUpperCase() + modelData.slice(1); font: Theme.titleSmall; color: Theme.onSurface }
                                    T.Label { text: "Pixel 7 · USB"; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        TonalButton { objectName: "openConfirm"; text: "Confirm dialog"; onClicked: confirm.open() }
                        TonalButton { objectName: "openPrompt"; text: "Prompt dialog"; onClicked: prompt.open() }
                        TonalButton { objectName: "postMessage"; text: "Message"; onClicked: messages.post("Copied 3 items", "", 0, false) }
                    }
                }
            }
        }

        // Where the dialogs open for a screenshot.
        Item {
            id: dialogArea
            x: 24
            y: grid.y + grid.height + 24
            width: page.width - 48
            height: 260

            ConfirmDialog {
                id: confirm
                objectName: "galleryConfirm"
                centered: !page.showcase
                modal: !page.showcase
                x: 0
                y: 0
                title: "Delete for good?"
                message: "2 items will be deleted. This cannot be undone."
                confirmText: "Delete"
                destructive: true
            }
            PromptDialog {
                id: prompt
                objectName: "galleryPrompt"
                centered: !page.showcase
                modal: !page.showcase
                x: dialogArea.width - width
                y: 0
                width: 400
                title: "New folder"
                label: "Folder name"
                text: "Holiday photos"
                confirmText: "Create"
            }
        }
    }

    SnackbarHost {
        anchors.fill: parent
        queue: messages
    }
}
