
function init() {
    return {enable: enableService, disable: disableService};
}
