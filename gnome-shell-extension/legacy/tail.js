
function init() {
    return {enable: () => enableService(ExtensionUtils.getSettings()), disable: disableService};
}
