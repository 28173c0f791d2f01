import QtQuick
import QtQuick.Controls

// A menu named by its title, on the popup and on its list as well.
Menu {
    id: named
    Binding { target: named.contentItem ? named.contentItem.parent : null; property: "Accessible.name"; value: named.title }
    Binding { target: named.contentItem; property: "Accessible.name"; value: named.title }
}
