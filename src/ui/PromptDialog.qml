import QtQuick
import Tarnwick.Ui

// A dialog that asks for one line of text: accepted() with text holding it.
// Return in the field confirms; an empty answer cannot be confirmed unless
// acceptsEmpty is set.
ConfirmDialog {
    id: dialog

    property alias text: field.text
    property alias label: field.label
    property alias placeholderText: field.placeholderText
    property alias supportingText: field.supportingText
    property alias errorText: field.errorText
    property bool acceptsEmpty: false

    confirmEnabled: acceptsEmpty || field.text.trim() !== ""
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    OutlinedTextField {
        id: field
        objectName: "promptField"
        width: parent.width
        labelBackground: Theme.surfaceContainerHigh
        // A field without a label of its own is named by the question.
        Accessible.name: label !== "" ? label : dialog.title
        onAccepted: {
            if (dialog.confirmEnabled)
                dialog.accept()
        }
    }
}
