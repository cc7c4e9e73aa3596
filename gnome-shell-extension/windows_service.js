// The desktop's windows for Kelvo's helpers, on the session bus under the
// shell's own name. A Wayland client cannot see other clients' windows; the
// shell can. Everything is read when asked: nothing is kept between calls.

const interfaceXml = `
<node>
  <interface name="app.kelvo.Windows">
    <method name="State">
      <arg type="s" direction="out" name="state"/>
    </method>
    <method name="Keyboard">
      <arg type="s" direction="out" name="holder"/>
    </method>
    <method name="Locked">
      <arg type="b" direction="out" name="locked"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/>
      <arg type="b" direction="out" name="activated"/>
    </method>
  </interface>
</node>`;
const objectPath = '/app/kelvo/Windows';

const rectangle = r => [r.x, r.y, r.width, r.height];

// Named as X11 names window types, where a modal dialog is a dialog.
function typeName(type) {
    if (type === Meta.WindowType.MODAL_DIALOG)
        return 'DIALOG';
    return Object.keys(Meta.WindowType).find(name => Meta.WindowType[name] === type) ?? 'UNKNOWN';
}

function isShown(window, workspace) {
    return !window.minimized && (window.is_on_all_workspaces() || window.get_workspace() === workspace);
}

function describe(window, workspace) {
    return {
        id: window.get_id(),
        pid: window.get_pid(),
        frame: rectangle(window.get_frame_rect()),
        buffer: rectangle(window.get_buffer_rect()),
        shown: isShown(window, workspace),
        type: typeName(window.get_window_type()),
        title: window.get_title(),
        wmClass: window.get_wm_class(),
        wmInstance: window.get_wm_class_instance(),
        applicationId: window.get_gtk_application_id(),
    };
}

function monitors() {
    const display = global.display;
    const found = [];
    for (let index = 0; index < display.get_n_monitors(); index++) {
        found.push({
            frame: rectangle(display.get_monitor_geometry(index)),
            primary: index === display.get_primary_monitor(),
        });
    }
    return found;
}

// Whether a text field of the shell's hides what is typed. gjs gives the
// password character as a string: "" or "\0" when the text shows.
function hidesText(actor) {
    if (!(actor instanceof Clutter.Text))
        return false;
    const character = actor.get_password_char();
    return typeof character === 'string' ? character !== '' && character !== '\0' : character !== 0;
}

// Who has the keyboard: a client window, the shell's own interface (the
// overview, its menus, search and dialogs hold it modally), or a password
// entry of the shell's (its prompts).
function keyboard() {
    const focus = global.stage.get_key_focus();
    if (hidesText(focus))
        return 'password';
    if (Main.modalCount > 0 || Main.overview.visible)
        return 'shell';
    return focus === null || focus === global.stage ? 'window' : 'shell';
}

// Windows bottom to top, the focused one, the monitors, the work area, the
// pointer and who has the keyboard.
function state() {
    const display = global.display;
    const workspace = global.workspace_manager.get_active_workspace();
    const windows = display.sort_windows_by_stacking(global.get_window_actors().map(actor => actor.meta_window));
    const focus = display.get_focus_window();
    return JSON.stringify({
        windows: windows.map(window => describe(window, workspace)),
        focus: focus ? focus.get_id() : null,
        monitors: monitors(),
        workArea: rectangle(workspace.get_work_area_all_monitors()),
        pointer: global.get_pointer().slice(0, 2),
        keyboard: keyboard(),
    });
}

function activate(id) {
    const window = global.get_window_actors().map(actor => actor.meta_window).find(w => w.get_id() === id);
    if (!window)
        return false;
    Main.activateWindow(window);
    return true;
}

// Only the programs named in the extension's settings may ask: the shell
// itself tells no other program the session's windows, nor lets one bring a
// window to the front. A caller is known by its executable, read once per
// connection (a unique bus name is never given twice).
const accessDenied = 'org.freedesktop.DBus.Error.AccessDenied';
const mostCallersKept = 64;

function processOf(sender) {
    return new Promise((resolve, reject) => {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                try {
                    resolve(bus.call_finish(result).deepUnpack()[0]);
                } catch (error) {
                    reject(error);
                }
            });
    });
}

class Callers {
    constructor(settings) {
        this._settings = settings;
        this._verdicts = new Map();
        this._changed = settings.connect('changed::helpers', () => this._verdicts.clear());
    }

    allowed(sender) {
        if (!this._verdicts.has(sender)) {
            if (this._verdicts.size >= mostCallersKept)
                this._verdicts.clear();
            this._verdicts.set(sender, this._named(sender));
        }
        return this._verdicts.get(sender);
    }

    async _named(sender) {
        try {
            const executable = GLib.file_read_link(`/proc/${await processOf(sender)}/exe`);
            return this._settings.get_strv('helpers').includes(executable);
        } catch (error) {
            return false;
        }
    }

    stop() {
        this._settings.disconnect(this._changed);
    }
}

const answers = {
    State: () => new GLib.Variant('(s)', [state()]),
    Keyboard: () => new GLib.Variant('(s)', [keyboard()]),
    // From the moment the lock screen comes up: the screen saver service
    // says so only once it has finished showing.
    Locked: () => new GLib.Variant('(b)', [Main.sessionMode.isLocked]),
    Activate: ([id]) => new GLib.Variant('(b)', [activate(Number(id))]),
};

class WindowsService {
    constructor(settings) {
        this._callers = new Callers(settings);
        for (const [method, answer] of Object.entries(answers))
            this[`${method}Async`] = (parameters, invocation) => this._answer(invocation, () => answer(parameters));
        this._object = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._object.export(Gio.DBus.session, objectPath);
    }

    async _answer(invocation, answer) {
        if (await this._callers.allowed(invocation.get_sender()))
            invocation.return_value(answer());
        else
            invocation.return_dbus_error(accessDenied, 'windows@kelvo.app answers only the Kelvo helpers named in its settings');
    }

    stop() {
        this._object.unexport();
        this._callers.stop();
    }
}

// What the extension does when the shell switches it on and off, in every shell generation.
let service = null;

function enableService(settings) {
    service = new WindowsService(settings);
}

function disableService() {
    service.stop();
    service = null;
}
