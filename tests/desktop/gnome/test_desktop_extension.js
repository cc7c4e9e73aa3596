// A headless shell starts with the overview shown, where no app window is in
// front: hide it once the shell has started, as a login would. Tests show a
// password prompt of the shell's own and unlock the screen through
// app.kelvo.TestDesktop on the session bus: PasswordPrompt(shown), Unlock(),
// and open the overview: Overview(shown).
// The test desktop puts it together with the imports of the shell's
// generation and its way of loading it, in place of the two words in capitals.
GNOME_IMPORTS

const interfaceXml = `
<node>
  <interface name="app.kelvo.TestDesktop">
    <method name="PasswordPrompt"><arg type="b" direction="in" name="shown"/></method>
    <method name="Unlock"/>
    <method name="Overview"><arg type="b" direction="in" name="shown"/></method>
  </interface>
</node>`;

class TestDesktop {
    enable() {
        if (Main.layoutManager._startingUp)
            this._started = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
        this._object = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._object.export(Gio.DBus.session, '/app/kelvo/TestDesktop');
    }

    disable() {
        if (this._started)
            Main.layoutManager.disconnect(this._started);
        this._started = null;
        this.PasswordPrompt(false);
        this._object.unexport();
    }

    // The user unlocks. The screen saver service's own way waits for a password
    // prompt that a key has started, which nobody here answers.
    Unlock() {
        Main.screenShield._continueDeactivate(false);
    }

    // The overview, whose search entry takes the keyboard, as the user opens it.
    Overview(shown) {
        if (shown)
            Main.overview.show();
        else
            Main.overview.hide();
    }

    // A password entry of the shell's with the keyboard focus, as its prompts have.
    PasswordPrompt(shown) {
        if (shown && !this._prompt) {
            this._prompt = new St.PasswordEntry({x: 400, y: 300, width: 300});
            Main.uiGroup.add_child(this._prompt);
            global.stage.set_key_focus(this._prompt.clutter_text);
        } else if (!shown && this._prompt) {
            this._prompt.destroy();
            this._prompt = null;
        }
    }
}

GNOME_LOADER
