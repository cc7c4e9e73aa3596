// A headless shell starts with the overview shown, where no app window is in
// front: hide it once the shell has started, as a login would.
const Main = imports.ui.main;

class Extension {
    enable() {
        if (Main.layoutManager._startingUp)
            this._started = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
        if (this._started)
            Main.layoutManager.disconnect(this._started);
        this._started = null;
    }
}

function init() {
    return new Extension();
}
