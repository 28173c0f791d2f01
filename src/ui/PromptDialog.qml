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
    // How much of the text is selected when the dialog opens; -1 for all of it.
    property int selectedLength: -1

    confirmEnabled: acceptsEmpty || field.text.trim() !== ""
    onOpened: {
        field.forceActiveFocus()
        if (selectedLength < 0)
            field.selectAll()
        else
            field.select(0, selectedLength)
    }

    OutlinedTextField {
        id: field
        objectName: "promptField"
        width: parent.width
        labelBackground: Theme.surfaceContainerHigh
        // The preselected part survives the keyboard coming back from elsewhere.
        persistentSelection: true
        // A field without a label of its own is named by the question.
        Accessible.name: label !== "" ? label : dialog.title
        onAccepted: {
            if (dialog.confirmEnabled)
                dialog.accept()
        }
    }
}
