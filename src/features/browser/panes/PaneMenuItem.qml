import QtQuick
import QtQuick.Controls

// A menu item a screen reader can choose: on Qt 6.4 the press action does
// not trigger menu items by itself.
MenuItem {
    Accessible.name: text
    Accessible.onPressAction: if (enabled) triggered()
}
