import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// "Info" for the current row: name, full path, size (a folder's measured
// when the sheet opens), modified time and kind. Esc or Close ends it.
ConfirmDialog {
    id: sheet
    required property Item pane
    property var entry: ({})

    objectName: pane.objectName + "InfoSheet"
    title: "Info"
    cancelText: ""
    confirmText: "Close"
    implicitWidth: Math.min(520, Math.max(300, (parent ? parent.width : 520) - 48))

    function show(e) {
        entry = e
        if (e.isDir)
            measure.measure(e.path)
        open()
    }
    onClosed: measure.cancel()

    FolderMeasure {
        id: measure
        pane: sheet.pane.controller
    }

    readonly property var facts: [
        ["Name", entry.name || ""],
        ["Path", entry.path || ""],
        ["Size", entry.isDir ? (measure.measuring ? "Measuring…" : measure.text) : (entry.sizeText || "")],
        ["Modified", sheet.pane.dateText(entry.modified) || "Not known"],
        ["Kind", sheet.pane.kindOf(entry.name || "", !!entry.isDir)]
    ]

    GridLayout {
        width: parent.width
        columns: 2
        columnSpacing: 16
        rowSpacing: 6
        Repeater {
            model: sheet.facts.length * 2
            delegate: Label {
                required property int index
                readonly property var fact: sheet.facts[Math.floor(index / 2)]
                readonly property bool heading: index % 2 === 0
                objectName: heading ? "" : "info" + fact[0]
                text: heading ? fact[0] : fact[1]
                color: heading ? Theme.onSurfaceVariant : Theme.onSurface
                font: heading ? Theme.labelLarge : Theme.bodyMedium
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: !heading
                wrapMode: heading ? Text.NoWrap : Text.WrapAnywhere
                Accessible.role: Accessible.StaticText
                Accessible.name: heading ? fact[0] : fact[0] + ": " + fact[1]
            }
        }
    }
}
