import QtQuick

// Puts the keyboard focus back where it was once the menus, dialogs and pages
// opened from there have closed. One per screen, shared by its popups, so a
// dialog opened from a menu item hands the focus back to where the menu came
// from, not to the menu.
QtObject {
    id: keeper

    // Any item of the window; it gives access to the window's focus.
    required property Item host
    property Item saved: null

    function watch(popup) {
        popup.aboutToShow.connect(keeper.hold)
        popup.closed.connect(keeper.give)
    }
    // Popups live on the window's overlay, outside its content item.
    function inPopup(item) {
        const content = keeper.host.Window.contentItem
        for (let p = item; p; p = p.parent) {
            if (p === content)
                return false
        }
        return true
    }
    // The Tab stop that holds the focus: a list rather than its current row,
    // which may be gone by the time the focus comes back.
    function hold() {
        if (!keeper || !keeper.host)
            return
        let focused = keeper.host.Window.activeFocusItem
        if (keeper.saved || !focused || keeper.inPopup(focused))
            return
        for (let p = focused; p; p = p.parent) {
            if (p.activeFocusOnTab) {
                focused = p
                break
            }
        }
        keeper.saved = focused
    }
    function give() {
        // A popup can close while the window is being torn down.
        if (!keeper || !keeper.host)
            return
        const focused = keeper.host.Window.activeFocusItem
        if (focused && keeper.inPopup(focused))
            return
        const target = keeper.saved
        keeper.saved = null
        if (target && target.visible && target.enabled)
            target.forceActiveFocus(Qt.TabFocusReason)
    }
}
