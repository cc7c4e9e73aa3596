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

// Who has the keyboard: a client window, the shell's own interface (its
// menus, search, dialogs), or a password entry of the shell's (its prompts).
function keyboard() {
    const focus = global.stage.get_key_focus();
    if (focus === null || focus === global.stage)
        return 'window';
    const password = focus instanceof Clutter.Text && focus.get_password_char() !== 0;
    return password ? 'password' : 'shell';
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

class WindowsService {
    constructor() {
        this._object = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._object.export(Gio.DBus.session, objectPath);
    }

    State() {
        return state();
    }

    Keyboard() {
        return keyboard();
    }

    // From the moment the lock screen comes up: the screen saver service
    // says so only once it has finished showing.
    Locked() {
        return Main.sessionMode.isLocked;
    }

    Activate(id) {
        return activate(Number(id));
    }

    stop() {
        this._object.unexport();
    }
}

// What the extension does when the shell switches it on and off, in every shell generation.
let service = null;

function enableService() {
    service = new WindowsService();
}

function disableService() {
    service.stop();
    service = null;
}
