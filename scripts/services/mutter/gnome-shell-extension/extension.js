// GNOME Shell opens the overview when it starts; the tests' windows must be on the desktop.
// Once it is closed, shell-ready in the runtime folder tells the test services so.
const { GLib } = imports.gi;
const Main = imports.ui.main;

function desktopShown() {
    Main.overview.hide();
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
