import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// The heading of a group of rows or controls.
T.Label {
    topPadding: 16
    bottomPadding: 8
    font: Theme.titleSmall
    color: Theme.primary
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
