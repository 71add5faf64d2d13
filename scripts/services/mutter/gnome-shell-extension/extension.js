// GNOME Shell opens the overview when it starts; the tests' windows must be on the desktop.
// The top bar (its clock, the sharing indicator) and notification banners are hidden too, so
// that a still screen stays still. Once that is done, shell-ready in the runtime folder tells
// the test services so.
const { GLib } = imports.gi;
const Main = imports.ui.main;

function desktopShown() {
    Main.overview.hide();
    Main.layoutManager.panelBox.hide();
    Main.messageTray.bannerBlocked = true;
    GLib.file_set_contents(`${GLib.get_user_runtime_dir()}/shell-ready`, '');
}

function init() {}

function enable() {
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', desktopShown);
    else
        desktopShown();
}

function disable() {}
