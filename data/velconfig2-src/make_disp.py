#!/usr/bin/python3
"""Writes the page descriptions of the second-generation families the
instrument table gives the configuration module: the simulated instrument
(family 5, data/velconfig2/5_disp) and the Korrin 2 (family 3, 3_disp),
which keeps the same items.

Every tree page is one hundred-group holding one item, or a few items that
belong together: its controls and the get, set and print entries of each
item. The sensor pages repeat once per socket (the entry's extra byte is
the socket), the bottle pages once per bottle; a sensor page's children are
its cross-calibration page (shown for a sensor with a cf limit) and its
auto-range page (shown when the sensor ranges automatically).

  make_disp.py          rewrites 5_disp and 3_disp, and their Chinese texts
                        in data/cfgpro_LANG.ini (page_texts.py)
  make_disp.py --print  prints 5_disp
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velconfig-src"))
from make_disp import ROW, Page  # noqa: E402  the first generation's page writer
import page_texts  # noqa: E402

SENSORS = 16
BOTTLES = 16
SENSOR_STEP = 100


class Sub(Page):
    """A page with the second generation's sub attributes and child pages."""

    # The hundred-groups of the pages of their own (see own()); build()
    # fills it again for every description it writes.
    spare = []

    def __init__(self, gid, name, comment, icon, **attrs):
        super().__init__(gid, name, comment, icon)
        self.attrs = attrs
        self.children = []
        self.used = False

    def child(self, gid, name, comment, icon=None, **attrs):
        c = Sub(gid, name, comment, self.icon if icon is None else icon, **attrs)
        self.children.append(c)
        return c

    def xml(self, indent):
        pad = " " * indent
        extra = "".join(f' {k}="{v}"' for k, v in self.attrs.items())
        head = Page.xml(self, indent).split("\n")
        head[0] = head[0][:-1] + extra + ">"
        body = head[:-1] + [c.xml(indent + 2) for c in self.children] + [head[-1]]
        return "\n".join(body)

    # One item: get and set on `ids`, print on `shown` (default: ids). The
    # print entry names the get code, or `print_cmd` where the summary must
    # read the item in the form the page writes it.
    def item(self, get, put, ids, shown=None, extra=None, printed=True, print_cmd=None):
        if get:
            self.entry("get", get, ids, extra)
        if put:
            self.entry("set", put, ids, extra)
        if printed and get:
            self.entry("print", print_cmd or get, shown if shown is not None else ids, extra)

    def own(self, name, comment, **attrs):
        """A page of its own for one setting whose summary line is a bare
        value: the page's name is the summary's heading above it, so the
        line reads under its caption. Such pages take the hundred-groups
        no section uses."""
        return self.child(Sub.spare.pop(0), name, comment, **attrs)

    def page(self, gid, name, comment, **attrs):
        """The section's first page is the section itself: every tree page
        shows items."""
        if not self.used:
            self.used = True
            return self
        return self.child(gid, name, comment, **attrs)

    def entry(self, kind, cmd, ctrls, extra=None):
        attrs = f' cmd="{cmd}"' if cmd else ""
        attrs += f' ctrls="{",".join(str(c) for c in ctrls)}"'
        if extra:
            attrs += f' extra="{extra}"'
        self.lines.append(f'<{kind} id="{self.gid + 99}"{attrs}/>')

    def radios(self, caption, choices):
        cap = self.caption(caption)
        ids = self.radio(choices)
        return cap, ids

    def labelled(self, caption, kind, width=120, **attrs):
        cap = self.caption(caption)
        cid = self.ctrl(kind, caption, 240, width, top=self.top, **attrs)
        self.row()
        return cap, cid

    def checks(self, captions):
        ids = []
        for c in captions:
            ids.append(self.ctrl("checkbox", c, 20, 300))
            self.row()
        return ids

    def grid(self, caption, height=200):
        cid = self.ctrl("gridctrl", caption, 20, 560, height=height)
        self.top += height + 8
        return cid


def radio_item(p, caption, get, put, choices, caption_at=None):
    """A radio group: read and written by its first button; printed with the
    choices' captions, and the group's caption where its row wants one."""
    cap, ids = p.radios(caption, choices)
    shown = list(ids)
    if caption_at == "first":
        shown = [cap] + shown
    elif caption_at == "last":
        shown = shown + [cap]
    p.item(get, put, [ids[0]], shown)
    return ids


def instrument_pages(root):
    # Every page whose summary line is a bare value (a number, a choice, a
    # date) holds that one setting and is named by its caption; a page of
    # several settings prints each under its caption.
    s = root.child(1000, "Instrument", "Communication, language, display, clock, units and state of the instrument.", 0)
    p = s.page(1000, "Communication", "How the instrument communicates.")
    cap, ids = p.radios("Communication", ["Cable", "Radio", "Both", "None"])
    p.item("2077", "2277", [ids[0]], [cap] + ids)
    p = s.child(1100, "Language", "Language of the instrument display; only the languages it offers can be chosen.")
    ids = radio_item(p, "Language", "2055", "2245", ["English", "Deutsch", "Francais"])
    p.item("205F", None, ids, printed=False)
    p = s.child(1200, "LCD contrast", "Contrast of the instrument display.")
    _, spin = p.labelled("LCD contrast", "spinedit", min=0, max=10)
    p.item("2057", "2246", [spin])
    p.item("4077", "4277", [spin], printed=False)  # the same contrast under its newer code
    p = s.own("Orientation", "Orientation of the instrument display.")
    radio_item(p, "Orientation", "4081", "4281", ["Normal", "Flipped"])
    p = s.child(1300, "Backlight", "Backlight mode and the seconds it stays on.")
    trig_cap, trig = p.labelled("Backlight time", "spinedit", min=0, max=255)
    mode_cap, modes = p.radios("Backlight", ["Manual", "Automatic", "Always on"])
    p.item("205C", "224E", [modes[0], trig], [trig_cap, mode_cap] + modes)
    # The clock prints as a bare date and time, first under the page's name;
    # the formats print with their captions.
    p = s.child(1400, "Date and time", "Instrument clock, set from the PC clock when asked; date and time formats.")
    cap = p.caption("Clock")
    dt = p.ctrl("datetime", "Clock", 240, 220, top=p.top)
    p.row()
    sync = p.ctrl("checkbox", "Set from the PC clock", 240, 260)
    p.row()
    p.item("2052", "2242", [dt, sync])
    radio_item(p, "Date format", "2075", "2275", ["yyyy/mm/dd", "mm/dd/yyyy", "dd/mm/yyyy"], caption_at="last")
    radio_item(p, "Time format", "2076", "2276", ["24 hours", "12 hours"], caption_at="last")
    p = s.child(1500, "Temperature unit", "Unit of the temperatures the instrument shows.")
    radio_item(p, "Temperature unit", "2049", "2270", ["Celsius", "Fahrenheit"])
    p = s.own("LEL unit", "Unit of the LEL readings.")
    radio_item(p, "LEL unit", "2042", "2253", ["%LEL", "%VOL CH4"])
    p = s.own("Unit features", "What the display shows beside the readings.")
    boxes = p.checks(["Show units", "Show peak", "Show gas names", "Show sensor names"])
    p.item("2074", "2273", boxes)
    p = s.child(1600, "Start-up", "What the instrument does when it is switched on.")
    radio_item(p, "Start-up", "2071", "2271", ["Normal", "Fast"])
    p = s.own("Zero at start", "Whether the instrument zeroes its sensors when it is switched on.")
    radio_item(p, "Zero at start", "2048", "2251", ["Off", "On"])
    p = s.own("Confidence beep", "The instrument's confidence beep.")
    radio_item(p, "Confidence beep", "2047", "2254", ["Off", "On"])
    # The state of the instrument: its battery and first sensor's serial on
    # the page itself (neither prints a summary line), every other value on
    # a page of its own below it. The battery shows its volts itself; the
    # temperature comes in degrees Celsius, which its caption says.
    st = s.child(1800, "Status", "State of the instrument: battery and first sensor; its other values below.")
    _, e = st.labelled("Battery", "edit", enable=0)
    st.item("2040", None, [e], printed=False)
    # The first sensor's serial, which the configuration message carries.
    _, first = st.labelled("First sensor's serial", "edit", width=200, enable=0)
    st.item("206A", None, [first], printed=False)
    # The calibration time and the pump run time are settings the
    # instrument shows with its state; the others are read only.
    for get, put, caption, comment in [
            ("2041", None, "Temperature (°C)", "The instrument's temperature."),
            ("2056", None, "Last run time", "The instrument's last run time."),
            ("205D", "2252", "Calibration time", "The instrument's calibration time."),
            ("203D", None, "Calibration overdue", "The date the calibration is due.")]:
        p = st.own(caption, comment)
        _, e = p.labelled(caption, "edit", **({} if put else {"enable": 0}))
        p.item(get, put, [e])
    p = st.own("Pump time", "The pump's run time.")
    _, spin = p.labelled("Pump time", "spinedit", min=0, max=255)
    p.item("206E", "226E", [spin])
    p = st.own("Vibration", "Whether a vibration alarm is fitted.")
    radio_item(p, "Vibration", "205E", None, ["Not fitted", "Fitted"])
    p = st.own("Security level", "The instrument's security level.")
    radio_item(p, "Security level", "205A", None, ["None", "Low", "High"])
    p = s.child(1900, "LEL gas", "The instrument's custom LEL gas and its correction factor.")
    # No rule on the name: any text is a gas name, of which the instrument
    # keeps 49 characters. The factor travels in hundredths, signed 16 bits.
    gas_cap, gas = p.labelled("Custom gas", "edit", width=240)
    fac_cap, fac = p.labelled("Custom factor", "edit", min=0, max=327.67)
    p.item("2062", "2262", [gas, fac], [gas_cap, fac_cap])


def datalog_pages(root):
    s = root.child(2000, "Datalog", "Datalog start, interval, memory and logged data.", 6)
    p = s.page(2000, "Log start", "How the datalog starts, and what a full memory does.")
    # Every start the instrument may hold, in the order of its values. The
    # summary reads the start's five choices, its caption, the memory's two
    # choices and its caption, in that order.
    start_cap, start = p.radios("Start", ["Automatic", "Manual", "Periodic", "Schedule", "Snapshot"])
    mem_cap, mem = p.radios("Memory full", ["Overwrite", "Stop"])
    p.item("2063", "2263", [start[0], mem[0]], start + [start_cap] + mem + [mem_cap])
    p = s.child(2200, "Log interval", "Seconds between two datalog records.")
    _, spin = p.labelled("Interval (s)", "spinedit", min=1, max=3600)
    extra = p.ctrl("checkbox", "Log in minutes", 240, 260)
    p.row()
    p.item("2064", "22264", [spin, extra], [spin])
    p = s.page(2300, "Logged data", "Values kept in each datalog record; at least one.")
    boxes = p.checks(["Peak", "Average", "Minimum", "Real time"])
    p.item("2043", "2272", boxes)
    # The instrument keeps the logged sensors as a 16-bit map (the set's
    # sub-command 2): the summary reads that map, too.
    for gid, name, comment, get, put, shown in [
            (2400, "Sensors logged", "The sensors whose readings the datalog keeps.", "203C", "2223C", "2203C"),
            (2500, "Multiple calibration", "The sensors calibrated together.", "2068", "2268", None)]:
        p = s.page(gid, name, comment)
        boxes = []
        for k in range(SENSORS):
            b = p.ctrl("checkbox", f"Sensor {k + 1}", 20, 300)
            p.sensor_label(k + 1, b)
            boxes.append(b)
            p.row()
        p.item(get, put, boxes, print_cmd=shown)


def alarm_pages(root):
    s = root.child(3000, "Alarms", "Alarm signalling, confidence light, worker down and policies.", 2)
    p = s.page(3100, "Alarm mode", "Alarm type and alarm signals.")
    type_cap, types = p.radios("Alarm type", ["Latched", "Automatic reset"])
    sig_cap, sigs = p.radios("Alarm signals", ["Off", "On"])
    # The summary reads both captions, the two types, then one word per
    # alarm setting 0 to 7: the page offers two, a higher one reads as on.
    p.item("2050", "2240", [types[0], sigs[0]], [type_cap, sig_cap] + types + sigs + [sigs[1]] * 6)
    p = s.own("Averaging", "How the readings are averaged.")
    radio_item(p, "Averaging", "2044", "2248", ["Instant", "Average", "Peak"])
    p = s.page(3200, "Confidence light", "The light that flashes while the instrument runs.")
    on = p.ctrl("checkbox", "Confidence light", 20, 260)
    p.row()
    cap, spin = p.labelled("Flash interval (s)", "spinedit", min=1, max=255)
    p.item("4087", "4287", [on, spin], [on, cap, spin])
    p = s.page(3300, "Worker down", "Man-down alarm: the instrument alarms when it lies still.")
    down_cap, down = p.radios("Worker down", ["Off", "On"])
    window_cap, window = p.labelled("Window (s)", "spinedit", min=0, max=255)
    warn_cap, warn = p.labelled("Warning time (s)", "spinedit", min=0, max=255)
    sens_cap, sens = p.radios("Sensitivity", ["Low", "High"])
    # The summary reads each caption before its value, the choices after
    # their caption.
    p.item("4080", "34280", [down[0], window, warn, sens[0]],
           [down_cap] + down + [window_cap, window, warn_cap, warn, sens_cap] + sens)
    p = s.page(3400, "Policies", "Calibration and bump policies.")
    cal = p.ctrl("checkbox", "Calibration policy", 20, 300)
    p.row()
    cal_level = p.radio(["Warn", "Lock"])
    cal_text = p.ctrl("text", "Calibration due", 20, 300)
    p.row()
    bump = p.ctrl("checkbox", "Bump policy", 20, 300)
    p.row()
    bump_level = p.radio(["Warn", "Lock"])
    bump_text = p.ctrl("text", "Bump due", 20, 300)
    p.row()
    p.item("4082", "4083", [cal, cal_level[0], cal_text, bump, bump_level[0], bump_text])
    p = s.page(3500, "Bump failed", "What a failed bump test does; whether it prints a report below.")
    radio_item(p, "Action", "501A", "501B", ["Warn", "Lock"])
    p = p.own("Print report", "Whether a failed bump test prints a report.")
    radio_item(p, "Print report", "501C", "501D", ["No", "Yes"])
    p = s.page(3600, "Radiation alarm", "Signals of a radiation alarm, at least one; the gamma alarm coefficient below.")
    boxes = p.checks(["Buzzer", "Light", "Vibration"])
    p.item("605A", "605B", boxes)
    p = p.own("Gamma coefficient", "The gamma alarm coefficient.")
    _, e = p.labelled("Gamma coefficient", "edit")
    p.item("603C", "603D", [e])
    p = s.page(3700, "Options", "Further switches of the instrument; the extended features below.")
    cap, ids = p.radios("Alarm option", ["Off", "On"])
    p.item("12099", "2299", [ids[0]], [cap] + ids)
    mode_cap, combo = p.labelled("Mode", "combo", items="Mode 0||Mode 1||Mode 2")
    p.item("1209D", "229D", [combo], [mode_cap, combo])
    # The instrument's system option word, of which the page sets one bit;
    # the summary names the choice the bit makes.
    cap, ids = p.radios("System option", ["Off", "On"])
    p.item("2025", "228B", [ids[0]], [cap, ids[1], ids[0]])
    # Switches the instrument keeps without telling what they do: each is
    # named by its place among them, on a page of its own below the options.
    options = p
    p = options.own("Extended feature 1", "A switch the instrument keeps.")
    radio_item(p, "Extended feature 1", "20A2", "22A7", ["Off", "On"])
    p = options.own("Extended feature 2", "A switch the instrument keeps.")
    radio_item(p, "Extended feature 2", "60D2", "62D2", ["Off", "On"])
    p = options.own("Extended feature 3", "A switch the instrument keeps.")
    radio_item(p, "Extended feature 3", "60D3", "62D3", ["Off", "On"])
    # Shown, never written: its buttons stay disabled on the writable page.
    p = options.own("Extended feature 4", "A switch the instrument keeps and shows (read only).")
    p.caption("Extended feature 4 (read only)")
    ids = []
    for k, choice in enumerate(["Off", "On"]):
        ids.append(p.ctrl("radiobox", choice, 240, 200, enable=0, **({"groupflag": 1} if k == 0 else {})))
        p.row()
    p.item("60D1", None, ids)


def security_pages(root):
    s = root.child(4000, "Security", "Site, user, passwords, access and identifiers.", 4)
    p = s.page(4100, "Site and user", "Site identifier and user identifier, eight characters each.")
    site_cap, site = p.labelled("Site", "edit", len=8)
    user_cap, user = p.labelled("User", "edit", len=8, userid=1)
    p.item("2046", "224D", [site, user], [site_cap, user_cap])
    # The instrument keeps each password in 16 bits and the access code in
    # 32: a page must take every value it may hold.
    # The summary masks each password; the access code prints no line.
    p = s.page(4200, "Password", "The instrument password and the access code; the advanced password below.")
    _, pw = p.labelled("Password", "edit", min=0, max=65535, isint=1)
    p.item("605C", "605D", [pw])
    _, code = p.labelled("Access code", "edit", min=0, isint=1)
    p.item("2097", "2297", [code])
    p = p.own("Advanced password", "The instrument's advanced password.")
    _, adv = p.labelled("Advanced password", "edit", min=0, max=65535, isint=1)
    p.item("6078", "6079", [adv])
    p = s.page(4300, "User right", "The user's right; the secure option and the menus the user may open below.")
    radio_item(p, "User right", "6054", "6055", ["Basic user", "Advanced user"])
    access = p
    p = access.own("Secure option", "The instrument's secure option.")
    cap, ids = p.radios("Secure option", ["Level 1", "Level 2", "Level 3", "Off"])
    p.item("2091", "2291", ids, ids)
    p = access.own("Menu access", "The menus the user may open.")
    boxes = p.checks(["Calibration", "Alarm limits", "Datalog", "Clock", "Language", "Zero", "Span"])
    p.item("6056", "6057", boxes)
    p = s.page(4400, "Identifiers", "Host and unit id, network id and the instrument's lists.")
    host_cap, host = p.labelled("Host id", "edit", min=0, max=255, isint=1)
    unit_cap, unit = p.labelled("Unit id", "edit", min=0, max=255, isint=1)
    p.item("2054", "2244", [host, unit], [host_cap, unit_cap])
    net_cap = p.caption("Network id")
    net = p.ctrl("edit", "Network id", 240, 120, top=p.top, min=0, max=65535, isint=1)
    p.row()
    p.item("2095", "2295", [net, net_cap], [net_cap, net])
    blk_cap = p.caption("Block")
    blk = p.ctrl("edit", "Block", 240, 200, top=p.top, len=12)
    p.row()
    p.item("603A", "603B", [blk], [blk_cap, blk])
    lst_cap = p.caption("List")
    lst = p.ctrl("edit", "List", 240, 200, top=p.top, enable=0)
    p.row()
    p.item("2098", None, [lst], [lst_cap, lst])


def pump_pages(root):
    s = root.child(5000, "Pump and lamp", "Pump, lamp, running mode and displays.", 8)
    p = s.page(5100, "Pump", "Pump speed.")
    radio_item(p, "Pump speed", "2058", "2224A", ["Low", "High"], caption_at="first")
    p = s.page(5200, "Lamp", "The manual lamp; tube, STEL sampling and running mode below.")
    _, lamp = p.labelled("Manual lamp", "combo", items="10.6 eV||11.7 eV||9.8 eV")
    p.item("606E", "606F", [lamp])
    lamp_page = p
    p = lamp_page.own("Tube type", "The tube fitted to the instrument.")
    radio_item(p, "Tube type", "606C", "606D", ["None", "Tube", "Other"])
    p = lamp_page.own("STEL sampling", "How the STEL is sampled.")
    radio_item(p, "STEL sampling", "607A", "607B", ["15 minutes", "Continuous"])
    p = lamp_page.own("Running mode", "The instrument's running mode.")
    radio_item(p, "Running mode", "6066", "6067", ["Basic", "Hygiene"])
    p = s.page(5300, "Toggle display", "Whether the display toggles; the tutorial below.")
    radio_item(p, "Toggle display", "4093", "4293", ["Off", "On"])
    p = p.own("Tutorial", "Whether the instrument shows its tutorial.")
    radio_item(p, "Tutorial", "4094", "4294", ["Off", "On"])
    p = s.page(5400, "GPS", "GPS recovery and searching periods.")
    rec_cap, rec = p.labelled("Recovery period (s)", "edit", min=0, max=255, isint=1)
    srch_cap, srch = p.labelled("Searching period (s)", "edit", min=0, max=255, isint=1)
    p.item("4089", "4289", [rec, srch], [rec_cap, rec, srch_cap, srch])


def glance_pages(root):
    s = root.child(6000, "Glance", "What glance mode shows, the sensor order and the switch items.", 0)
    p = s.page(6100, "Glance items", "Glance mode and the readings it shows, in order.")
    on = p.ctrl("checkbox", "Glance mode", 20, 300)
    p.row()
    p.item("4091", "4291", [on])
    # As wide as its two columns and its row numbers, so the second column's
    # heading is not cut at the table's edge; tall enough for six rows.
    lst = p.ctrl("listbox", "Glance items", 20, 360, height=240)
    p.top += 248
    p.item("4092", "4292", [lst])
    p = s.page(6200, "Sensor order", "The order in which the instrument shows its sensors.")
    lst = p.ctrl("listbox", "Sensor order", 20, 360, height=240)
    p.top += 248
    p.item("4095", "4295", [lst])
    p = s.page(6300, "Instrument switch", "A switch the instrument keeps on its own.")
    box = p.ctrl("checkbox", "Switched on", 20, 300)
    p.row()
    p.item("24097", "4097", [box])


def switched_on_pages(root):
    # Which sensors are fitted (shown) and switched on (edited): the fill
    # takes the installed boxes, then the switched-on boxes, one per sensor.
    on_page = root.child(15000, "Sensors switched on", "The sensors fitted in the instrument, and those switched on.", 5)
    # Two columns, a sensor's boxes on one row.
    inst_cap = on_page.ctrl("text", "Installed", 20, 200)
    on_cap = on_page.ctrl("text", "Switched on", 300, 200, top=on_page.top)
    on_page.row()
    first_row = on_page.top
    groups = []
    for left, attrs in ((20, {"enable": 0}), (300, {})):
        on_page.top = first_row
        boxes = []
        for k in range(SENSORS):
            b = on_page.ctrl("checkbox", f"Sensor {k + 1}", left, 240, **attrs)
            on_page.sensor_label(k + 1, b)
            boxes.append(b)
            on_page.row()
        groups.append(boxes)
    inst, on = groups
    on_page.entry("get", "404A", inst + on)
    on_page.entry("set", "424A", on)
    on_page.entry("print", "404A", [inst_cap, on_cap])


def sensor_pages(root):
    s = root.child(20000, "Sensors", "One page per sensor of the instrument.", 5, sensor=1)
    socket = s  # its children are the sensor pages
    grid = socket.grid("Sockets")
    # The grid fills the page: the serial edit, whose length rule the grid's
    # serial cells take, stays hidden. The instrument keeps ten-character
    # serials; the grid shows them after the model's two-character prefix
    # (revision 1).
    serial = socket.ctrl("edit", "Serial", 240, 120, top=socket.top, len=12, visible=0)
    socket.item("403B", "14246", [grid, serial], printed=False)
    p = s.child(30000, "Sensor %d", "Limits, intervals, gases and calibration of the sensor.", 2,
                repeat=f"{SENSORS},{SENSOR_STEP}")
    p.sensor_label(1, p.ctrl("text", "Sensor", 20, 400))
    p.row()
    x = "00"
    names = ["Span", "Span 2", "Low", "High", "Over", "STEL", "TWA", "CF", "Drift", "Low-low"]
    limits = []
    for n in names:
        _, e = p.labelled(n, "edit", min=0, max=999999)
        limits.append(e)
    p.item("4043", "4243", limits, extra=x)
    _, bump = p.labelled("Bump interval (days)", "edit", min=0, max=365, isint=1)
    p.item("2623", "2643", [bump], extra=x)
    _, cal = p.labelled("Calibration interval (days)", "edit", min=0, max=365, isint=1)
    p.item("2624", "2644", [cal], extra=x)
    _, tol = p.labelled("Bump tolerance (%)", "spinedit", min=0, max=100)
    p.item("405C", "405D", [tol], extra=x, printed=False)
    ucal = p.ctrl("checkbox", "User calibration", 20, 300)
    p.row()
    p.item("4054", "4254", [ucal], extra=x)
    _, ser = p.labelled("Serial number", "edit", width=200, enable=0)
    p.item("4046", None, [ser], extra=x)
    caldate_cap = p.caption("Last calibration")
    caldate = p.ctrl("text", "-", 240, 200, top=p.top)
    p.row()
    p.item("4055", None, [caldate], [caldate_cap], extra=x)
    bumpdate_cap = p.caption("Last bump")
    bumpdate = p.ctrl("text", "-", 240, 200, top=p.top)
    p.row()
    p.item("4057", None, [bumpdate], [bumpdate_cap], extra=x)
    # The calibration references have a page of their own, the sensor
    # page's first child: a table fills its page from where it starts, so
    # beside the sensor's settings it would cover them. The ids they had
    # here stay unused, so the controls after them keep theirs.
    for _ in range(3):
        p.new_id()
    refs_page = p.child(46000, "Calibration references", "The eight calibration references of the sensor's socket.")
    # The reference in use, counted from 1; choosing a row of the table
    # chooses it too.
    _, ref = refs_page.labelled("Calibration reference", "edit", min=0, max=8, isint=1)
    # Neither prints a summary line, so the page lists nothing there: without
    # print entries it puts no heading of its own in the summary either.
    refs_page.item("4078", None, [ref], extra=x, printed=False)
    refs = refs_page.grid("Calibration references", height=140)
    refs_page.item("407D", None, [refs], extra=x, printed=False)
    refs_page.item(None, "4278", [ref, refs], extra=x)

    cross = p  # cross-calibration and range switching on the sensor's page
    on = cross.ctrl("checkbox", "Cross calibration", 20, 300)
    cross.row()
    gases = cross.grid("Cross Calibration", height=140)
    has = cross.ctrl("checkbox", "Has cross gases", 20, 300, enable=0)
    cross.row()
    cross.item("2626", "2646", [on, gases, has], extra=x, printed=False)
    auto = p
    cap = auto.ctrl("text", "Range threshold()", 20, 300)
    thr = auto.ctrl("edit", "Threshold", 340, 120, top=auto.top, min=0, max=999999)
    auto.row()
    # The caption shows the unit; the threshold is read from the edit alone.
    auto.item("405B", None, [cap, thr], extra=x)
    auto.item(None, "425B", [thr], extra=x)
    # The gas choice from the library's gas lists: calibration gas,
    # measurement gas, every gas, and their correction factor ratio.
    calgas_cap, calgas = p.labelled("Calibration gas", "combo", width=240)
    measgas_cap, measgas = p.labelled("Measurement gas", "combo", width=240)
    _, allgas = p.labelled("All gases", "combo", width=240)
    ratio_cap, ratio = p.labelled("Factor ratio", "edit", enable=0)
    p.item("407F", "427F", [calgas, measgas, allgas, ratio], [calgas_cap, measgas_cap, ratio_cap], extra=x)
    # The same choice from the built-in gas table, on a page of its own so
    # that the two lists are never shown side by side.
    table = p.child(48000, "Built-in gas table", "The sensor's calibration and measurement gas from the built-in gas table.")
    _, tcal = table.labelled("Calibration gas", "combo", width=240)
    _, tmeas = table.labelled("Measurement gas", "combo", width=240)
    _, tall = table.labelled("All gases", "combo", width=240)
    # The sensor page prints the same choice already.
    table.item("405A", "425A", [tcal, tmeas, tall], extra=x, printed=False)


def gas_pages(root):
    s = root.child(50000, "Gases", "The gas library's revision and the calibration gas bottles.", 6, gas=1)
    # The branch itself shows the library header; its children are the
    # bottle pages, put back per bottle.
    shown = []
    for c in ("Revision", "Date", "Time", "Gases"):
        _, e = s.labelled(c, "edit", enable=0)
        shown.append(e)
    # Its summary row prints the library's version, which no page shows, so
    # the summary leaves it out rather than print a number under "Gases".
    s.item("207D", None, shown, printed=False)
    p = s.child(51000, "Bottle %d", "A calibration gas bottle: its gases, lot and expiry.", 6,
                repeat=f"{BOTTLES},100")
    # The table comes last on the page (it fills the page from its top);
    # it keeps the page's first id.
    grid = p.ctrl("gridctrl", "Gases", 20, 560, height=140, top=p.top + 2 * ROW)
    count_cap, count = p.labelled("Gases", "spinedit", min=0, max=8)
    lot_cap, lot = p.labelled("Lot", "edit", width=200, len=16)
    p.top += 140 + 8
    # The instrument speaks the bottle commands in their first form, which
    # carries no expiry date.
    p.item("5010", "5011", [grid, count, lot], [grid, count_cap, count, lot_cap, lot], extra="00")


def library_pages(root):
    # The summary describes none of these three items: a print entry would
    # only add a heading with nothing under it.
    s = root.child(55000, "Gas library", "The instrument's gas library: custom gases and gas lists.", 6)
    p = s.page(55200, "Custom gases", "The eight gases the user defines.")
    p.item("207C", "227C", [p.grid("Custom gases")], printed=False)
    p = s.page(55300, "My gases", "The user's own list of ten gases.")
    p.item("4079", "4279", [p.grid("My gases")], printed=False)
    p = s.page(55400, "Last gases", "The ten gases used last.")
    p.item("407C", None, [p.grid("Last gases")], printed=False)


def wireless_pages(root):
    s = root.child(60000, "Wireless", "Radio settings.", 8, wireless=1)
    p = s.page(60100, "Radio", "Radio power, region, network and channel.")
    rows = [("Power", "2706", "2707", "combo"), ("Region", "2700", "2701", "combo"),
            ("PAN ID", "2708", "2709", "spinedit"), ("Channel", "270A", "270B", "combo"),
            ("Interval (s)", "270C", "270D", "combo"), ("Off-network alarm", "270E", "270F", "combo"),
            ("Roaming", "2718", "2719", "combo"), ("Repeater", "14098", "4298", "combo")]
    for caption, get, put, kind in rows:
        cap = p.caption(caption)
        attrs = {"min": 0, "max": 65535} if kind == "spinedit" else {}
        if get == "270C":
            attrs = {"isint": 1, "len": 3}
        c = p.ctrl(kind, caption, 240, 160, top=p.top, **attrs)
        p.row()
        p.item(get, put, [c], [cap, c])
    p = s.page(60200, "Link and server", "The module that links the instrument, and its server.")
    # The combo lists the link modules the host found; a write with none
    # chosen asks for one.
    cap, link = p.labelled("Link module", "combo")
    p.item("2092", "2292", [link])
    cap_ip, ip = p.labelled("Server address", "edit", width=160, ipaddress=1)
    cap_port, port = p.labelled("Server port", "edit", min=0, max=65535, isint=1)
    cap_field, field = p.labelled("Server field", "combo", items="0||1||2")
    cap_x, x = p.labelled("Server option", "edit", min=0, max=255, isint=1)
    p.item("20A8", "22A8", [ip, port, field, x], [cap_ip, cap_port, cap_field, x])
    # The cellular link's texts, the password first as the instrument sends
    # them; the summary names each by its caption and masks the password
    # (the password's own edit comes last in the print entry).
    caps, shown = [], []
    for c, attrs in (("APN password", {"password": 1}), ("APN", {}), ("APN user", {}), ("Network type", {})):
        cap, e = p.labelled(c, "edit", width=200, enable=0, **attrs)
        caps.append(cap)
        shown.append(e)
    p.item("20A3", None, shown, caps + [shown[0]])
    # The radio type prints as a bare choice: a page of its own.
    p = p.own("Radio type", "The type of the instrument's radio (read only).")
    # One entry to start with: the radio module's name is added beside it
    # and chosen when the instrument names its type.
    _, rtype = p.labelled("Radio type", "combo", enable=0, items="None")
    p.item("2079", None, [rtype])


def wifi_pages(root):
    s = root.child(65000, "Wi-Fi", "Wi-Fi network, messages and remote messages.", 8, wifi=1)
    p = s.page(65100, "Wi-Fi network", "The Wi-Fi network the instrument joins.")
    mode = p.radio(["Static addresses", "DHCP"])
    rows = [p.labelled("Address", "edit", width=160, ipaddress=1),
            p.labelled("Gateway", "edit", width=160, ipaddress=1),
            p.labelled("Net mask", "edit", width=160, ipaddress=1),
            p.labelled("Channels", "checkcombo", width=160),
            p.labelled("Security", "combo", width=160),
            p.labelled("Key", "edit", width=240, password=1),
            p.labelled("SSID", "edit", width=240, len=32),
            p.labelled("Anchor SSID", "edit", width=240, len=32),
            p.labelled("Remote address", "edit", width=160, ipaddress=1),
            p.labelled("Remote port", "edit", min=0, max=65535, isint=1)]
    ctrls = [mode[0], mode[1]] + [c for _, c in rows]
    # The summary prints the mode's choice, then each caption with its value.
    shown = [mode[0], mode[1]] + [x for row in rows for x in row]
    p.item("7461", "7460", ctrls, shown)
    p = s.page(65200, "Service port", "The port the instrument serves on, and whether it serves.")
    port_cap, port = p.labelled("Port", "edit", min=0, max=65535, isint=1)
    _, serve = p.radios("Service", ["Off", "On"])
    p.item("7465", "7464", [port, serve[0]], [port_cap, port])
    p = s.page(65300, "Messages", "The ten messages the instrument offers.")
    p.item("7463", "7462", [p.grid("Messages")])
    p = s.page(65400, "Remote messages", "Messages the instrument received.")
    # The table below the button (a table that fills its page starts below
    # the page's controls it would cover).
    grid = p.ctrl("gridctrl", "Remote messages", 20, 560, height=200, top=p.top + ROW)
    clear = p.ctrl("button", "Clear", 20, 100)
    p.row()
    p.top += 200 + 8
    p.item("7467", "7468", [grid, clear])


# Commands whose payload layout depends on the revision name it in the
# high half; so do the gets the instrument gives no revision for (a get
# without payload and revision would be a revision query).


def build():
    Sub.spare = list(range(7000, 15000, 100))
    root = Sub(0, "", "", 0)
    instrument_pages(root)
    datalog_pages(root)
    alarm_pages(root)
    security_pages(root)
    pump_pages(root)
    glance_pages(root)
    switched_on_pages(root)
    sensor_pages(root)
    gas_pages(root)
    library_pages(root)
    wireless_pages(root)
    wifi_pages(root)
    return root


FAMILIES = {5: "the simulated instrument 0x05030000", 3: "the Korrin 2, 0x3"}


def text(root, family=5):
    out = ['\ufeff<?xml version="1.0" encoding="UTF-8"?>',
           f"<!-- Pages of family {family} ({FAMILIES[family]}), written by",
           "     data/velconfig2-src/make_disp.py. The tree root is the configuration",
           "     summary; its pages follow. -->", "<content>"]
    labels = {}

    def collect(p, base):
        for k, ids in p.labels.items():
            labels.setdefault(k, []).extend(i + base for i in ids)
        for c in p.children:
            collect(c, base)

    for c in root.children:
        out.append(c.xml(2))
        collect(c, 0)
    # Label k names sensor k: the sensor page of repetition k - 1 and the
    # per-sensor rows of the instrument-wide pages.
    # (The bottle pages repeat in the same step: the sensor page is the one
    # under the sensor branch.)
    sensor_page = None
    for c in root.children:
        for cc in c.children:
            if c.attrs.get("sensor") and cc.attrs.get("repeat", "").endswith(f",{SENSOR_STEP}"):
                sensor_page = cc
    for k in range(1, SENSORS + 1):
        ids = list(labels.get(k, []))
        if sensor_page is not None:
            ids += [i + (k - 1) * SENSOR_STEP for i in sensor_page.labels.get(1, [])]
        # The sensor page's own label was collected for sensor 1 already.
        ids = sorted(set(ids))
        out.append(f'  <label id="{k}" ctrls="{",".join(str(i) for i in ids)}"/>')
    out.append("</content>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--print", action="store_true", help="print instead of writing 5_disp")
    args = ap.parse_args()
    if args.print:
        sys.stdout.write(text(build()))
        return
    here = os.path.dirname(os.path.abspath(__file__))
    descriptions = {family: text(build(), family) for family in FAMILIES}
    # The Chinese page texts first: a text without one leaves every file as it was.
    page_texts.write("cfgpro_LANG.ini", descriptions)
    for family, description in descriptions.items():
        with open(os.path.join(here, "..", "velconfig2", f"{family}_disp"), "w", encoding="utf-8") as f:
            f.write(description)


if __name__ == "__main__":
    main()
