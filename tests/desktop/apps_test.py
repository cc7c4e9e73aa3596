#!/usr/bin/env python3
"""kelvo-computer in the apps people use, on the test desktop: a web page in a
Chromium-engine app and in a Firefox-engine app, LibreOffice Writer, Qt 5 and
Qt 6 apps, and two GTK 4 apps (tests/desktop/apps/start.sh starts them).

Each look must leave the app running with every frame on the app's window and
list labels with their text; a click at a frame's centre must reach the element
drawn there, and a hit there must answer the control, not a part of it; text
typed into a field must read back exactly as typed, and replace what was selected;
a Chromium-engine app started without its accessibility must say so, not look empty.

usage: apps_test.py KELVO_COMPUTER [APP...] (inside tests/desktop/test_desktop.py;
the APPs named, by their keys in APPS, are the ones the desktop runs: all when none is named)"""
import json
import os
import subprocess
import sys
import time
import unittest

COMPUTER = None
START_LIMIT = 90  # seconds for an app to show its elements (GTK 4 apps join the accessibility bus late)
USER_QUIET = 2.3  # seconds: longer than the window in which input counts as the user's
TYPED = "héllo wörld ✓ 中文 🙂"
REPLACING = "replaced üß ✓ text"


class App:
    def __init__(self, bundle, ready, frames_on_window=True):
        self.bundle = bundle
        self.ready = ready  # the name of an element that is listed once the app shows its contents
        self.frames_on_window = frames_on_window


APPS = {
    "chromium": App("KelvoChrome", "Notes"),
    "firefox": App("KelvoFox", "Notes"),
    "writer": App("org.libreoffice", "Untitled 1 - LibreOffice Document"),
    "featherpad": App("featherpad", "New"),
    # Qt 6 says the items of a closed combo box's list show, at the screen's corner.
    "qt6ct": App("qt6ct", "Appearance", frames_on_window=False),
    "text-editor": App("org.gnome.TextEditor", "Open"),
    "calculator": App("org.gnome.Calculator", "Basic"),
}


# Apps whose fields the look lists with their text (a document edited through its paragraphs too).
LISTS_VALUE = {"KelvoChrome", "featherpad", "org.libreoffice"}


class Helper:
    def __init__(self):
        self.process = subprocess.Popen([COMPUTER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.count = 0
        self.ask({"op": "refused", "exact": [], "prefix": []})

    def ask(self, request):
        self.count += 1
        self.process.stdin.write(json.dumps(dict(request, id=self.count)) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def windows(self):
        return self.ask({"op": "windows"})["payload"]["windows"]

    def window(self, bundle):
        return next((window for window in self.windows() if window["app"] == bundle), None)

    def about(self, bundle):
        window = self.window(bundle)
        return {"app": bundle, "signer": window["signer"]} if window else {"app": bundle, "signer": ""}

    def look(self, bundle, most=300):
        return self.ask(dict(self.about(bundle), op="observe", maxElements=most))

    def element(self, bundle, role, name):
        look = self.look(bundle)
        return next((found for found in look["payload"]["elements"]
                     if found["role"] == role and found.get("name", "") == name), None)

    def act(self, bundle, action, **members):
        return self.ask(dict(self.about(bundle), op="act", action=action, **members))

    def in_front(self, bundle):
        answer = self.act(bundle, "focus")
        time.sleep(USER_QUIET)
        return answer

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def centre(frame):
    return frame[0] + frame[2] / 2, frame[1] + frame[3] / 2


def inside(frame, window):
    x, y, width, height = frame
    left, top, across, down = window
    return left - 1 <= x and x + width <= left + across + 1 and top - 1 <= y and y + height <= top + down + 1


class RealApps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helper = Helper()
        deadline = time.monotonic() + START_LIMIT
        for app in APPS.values():
            while time.monotonic() < deadline and not cls.shows(app):
                time.sleep(0.5)
        # Away from the screen's corner, where window-relative places would pass for screen points
        # (GNOME places new windows in the middle of the screen itself).
        if os.environ.get("KELVO_TEST_DESKTOP_KIND") != "gnome":
            subprocess.run(["xdotool", "search", "--class", "gnome-calculator", "windowmove", "%@", "700", "300"],
                           check=True, stdout=subprocess.DEVNULL)
            time.sleep(0.5)

    @classmethod
    def shows(cls, app):
        look = cls.helper.look(app.bundle)
        return look["ok"] and any(found.get("name") == app.ready for found in look["payload"]["elements"])

    @classmethod
    def tearDownClass(cls):
        cls.helper.close()

    def test_an_app_that_shows_nothing_says_why(self):
        if "chromium" not in APPS:
            return
        look = self.helper.look("KelvoChromePlain")
        self.assertEqual(look.get("error"), {
            "code": "FAILED",
            "message": "the app shows Kelvo nothing inside its window: it must be started with --force-renderer-accessibility"})

    def test_looks_leave_every_app_running_with_frames_on_its_window(self):
        for name, app in APPS.items():
            with self.subTest(app=name):
                for _ in range(2):  # the first look at a Qt app used to end it
                    look = self.helper.look(app.bundle)
                    self.assertTrue(look["ok"], look)
                    self.assertTrue(any(found.get("name") == app.ready for found in look["payload"]["elements"]))
                window = self.helper.window(app.bundle)
                self.assertIsNotNone(window, "the app is gone")
                if not app.frames_on_window:
                    continue
                for element in look["payload"]["elements"]:
                    frame = element.get("frame")
                    if frame and frame[2] > 0 and frame[3] > 0:
                        self.assertTrue(inside(frame, window["frame"]), (element, window["frame"]))

    def test_clicks_at_a_frame_reach_the_element_drawn_there(self):
        def calculation(helper):
            return [found.get("value") for found in helper.look("org.gnome.Calculator")["payload"]["elements"]
                    if found["role"] == "AXTextArea"]

        def page_button(bundle):
            return lambda helper: [found.get("name") for found in helper.look(bundle)["payload"]["elements"]
                                   if found["role"] == "AXButton" and found.get("name", "").startswith("Press")]

        cases = [
            # app, the button clicked at its centre, what shows that it was pressed (it changes)
            ("calculator", "7", calculation),  # GTK 4.8 names it "7 7", 4.18 "7"
            ("chromium", "Press", page_button("KelvoChrome")),
            ("firefox", "Press", page_button("KelvoFox")),
        ]
        for name, label, shown in cases:
            if name not in APPS:
                continue
            with self.subTest(app=name):
                bundle = APPS[name].bundle
                front = self.helper.in_front(bundle)
                self.assertEqual(front["ok"], True, front)
                button = next((found for found in self.helper.look(bundle)["payload"]["elements"]
                               if found["role"] == "AXButton" and found.get("name", "").startswith(label)), None)
                self.assertIsNotNone(button)
                before = shown(self.helper)
                x, y = centre(button["frame"])
                hit = self.helper.ask(dict(self.helper.about(bundle), op="hit", x=x, y=y))
                self.assertTrue(hit["ok"], hit)
                clicked = self.helper.act(bundle, "click", x=x, y=y)
                self.assertEqual(clicked.get("payload"), {"done": True}, clicked)
                for _ in range(20):
                    if shown(self.helper) != before:
                        break
                    time.sleep(0.1)
                self.assertNotEqual(shown(self.helper), before, "the click did not reach the element")

    def test_hits_at_a_control_answer_the_control_and_labels_show_their_text(self):
        cases = [
            # app, a control whose label GTK 4 answers at its centre, that label, listed with its text
            ("calculator", "Basic", "Basic"),
            ("text-editor", "Open", "Open"),
        ]
        for name, control, label in cases:
            if name not in APPS:
                continue
            with self.subTest(app=name, control=control):
                if name == "text-editor" and os.environ.get("KELVO_TEST_DESKTOP_ROOT") == "gnome-48":
                    self.skipTest("GTK 4.18 puts this label outside the button in its tree: not yet answered right")
                bundle = APPS[name].bundle
                self.helper.in_front(bundle)
                elements = self.helper.look(bundle)["payload"]["elements"]
                self.assertIn({"role": "AXStaticText", "value": label},
                              [{"role": found["role"], "value": found.get("value")} for found in elements])
                # GTK 4.18 answers the toggle inside the menu button, 4.8 the menu button: both press it.
                self.assertIn(self.hit_at_centre(bundle, elements, "AXButton", control),
                              [{"role": "AXButton", "name": control}, {"role": "AXCheckBox/AXToggle", "name": control}])

    # Runs after the typing test: GTK 4.8 tells no focus anywhere once its search bar has been shown.
    def test_where_the_app_finds_nothing_at_a_point_its_tree_tells(self):
        if "text-editor" not in APPS:
            return
        if os.environ.get("KELVO_TEST_DESKTOP_ROOT") == "gnome-48":
            self.skipTest("GTK 4.18's search bar is not yet found in the look")
        bundle = APPS["text-editor"].bundle
        self.helper.in_front(bundle)
        self.helper.act(bundle, "key", keys="ctrl+f")  # the search bar, whose entry GTK 4.8's hit test misses
        time.sleep(0.5)
        try:
            elements = self.helper.look(bundle)["payload"]["elements"]
            self.assertEqual(self.hit_at_centre(bundle, elements, "AXTextField", "EditorSearchEntry"),
                             {"role": "AXTextField", "name": "EditorSearchEntry"})
        finally:
            self.helper.act(bundle, "key", keys="escape")

    def hit_at_centre(self, bundle, elements, role, name):
        found = next(found for found in elements if found["role"] == role and found["name"] == name)
        x, y = centre(found["frame"])
        hit = self.helper.ask(dict(self.helper.about(bundle), op="hit", x=x, y=y))
        return hit.get("payload", hit)

    def test_typing_reads_back_exactly(self):
        cases = [
            ("chromium", "AXTextField", "Name"),
            ("firefox", "AXTextField", "Name"),  # inserting through AT-SPI does nothing here: typed as keys
            ("firefox", "AXTextArea", "Notes"),
            ("writer", "AXTextArea", "Untitled 1 - LibreOffice Document"),  # typed into the paragraph at the caret
            ("featherpad", "AXTextArea", ""),
            ("text-editor", "AXTextArea", None),  # GTK 4.8 names it by its class, 4.18 not at all
        ]
        for name, role, label in cases:
            if name not in APPS:
                continue
            with self.subTest(app=name, field=label):
                bundle = APPS[name].bundle
                front = self.helper.in_front(bundle)
                self.assertEqual(front["ok"], True, front)
                if label is None:
                    label = next((found.get("name", "") for found in self.helper.look(bundle)["payload"]["elements"]
                                  if found["role"] == role), "")
                self.assertIsNotNone(self.helper.element(bundle, role, label))
                self.type_and_read_back(bundle, role, label, TYPED, TYPED)
                # Typed on at the caret: nothing the bus cannot carry (a NUL) was left between.
                self.type_and_read_back(bundle, role, label, " more", TYPED + " more")
                # What is typed over a selection replaces it.
                self.helper.act(bundle, "key", keys="cmd+a")
                self.type_and_read_back(bundle, role, label, REPLACING, REPLACING)
                self.helper.act(bundle, "key", keys="cmd+a")
                self.helper.act(bundle, "key", keys="backspace")

    def type_and_read_back(self, bundle, role, label, text, held):
        """Types the text into the field by reference; the field must then hold `held`."""
        field = self.helper.element(bundle, role, label)
        typed = self.helper.act(bundle, "type", ref=field["ref"], expect={"role": role, "name": label}, text=text)
        self.assertEqual(typed.get("payload"), {"done": True}, typed)
        self.assertEqual(self.read_back(bundle, role, label), held)

    def read_back(self, bundle, role, label):
        """The field's value as the look lists it, else what selecting all of it selects."""
        field = self.helper.element(bundle, role, label)
        if field and "value" in field:
            return field["value"]
        self.assertNotIn(bundle, LISTS_VALUE, f"the look lists no value: {field}")
        self.helper.act(bundle, "key", keys="cmd+a")
        time.sleep(0.2)
        return self.helper.ask({"op": "selection"})["payload"].get("text")

if __name__ == "__main__":
    COMPUTER = sys.argv.pop(1)
    named = [argument for argument in sys.argv[1:] if argument in APPS]
    if named:
        APPS = {name: APPS[name] for name in named}
        sys.argv = [sys.argv[0]]
    unittest.main()
