
export default class KelvoWindows extends Extension {
    enable() {
        this._service = new WindowsService();
        this._service.start();
    }

    disable() {
        this._service.stop();
        this._service = null;
    }
}
