
export default class KelvoWindows extends Extension {
    enable() {
        enableService(this.getSettings());
    }

    disable() {
        disableService();
    }
}
