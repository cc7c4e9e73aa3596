
export default class KelvoWindows extends Extension {
    enable() {
        enableService();
    }

    disable() {
        disableService();
    }
}
