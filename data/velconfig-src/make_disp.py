#!/usr/bin/python3
"""Writes the first-generation page descriptions (data/velconfig/*_disp).

Each tree page is one hundred-group: its controls, and the get, set and
print entries of one item. Per-sensor pages carry one row per sensor; the
sensor labels 1..n name every row once the sensor list is read.

  make_disp.py                 rewrites 66_disp, 72_disp and 22_disp, and their
                               Chinese texts in data/cfgbasic_LANG.ini (page_texts.py)
  make_disp.py 66 --sensors 8  prints family 66 for eight sensors
"""
import argparse
import os
from xml.sax.saxutils import quoteattr

import page_texts

ROW = 28


class Page:
    def __init__(self, gid, name, comment, icon):
        self.gid, self.name, self.comment, self.icon = gid, name, comment, icon
        self.next_id = gid + 1
        self.lines = []
        self.top = 10
        self.labels = {}  # sensor label -> control ids

    def new_id(self):
        i = self.next_id
        self.next_id += 1
        return i

    def ctrl(self, kind, name, left, width, height=22, top=None, **attrs):
        cid = self.new_id()
        t = self.top if top is None else top
        extra = "".join(f" {k}={quoteattr(str(v))}" for k, v in attrs.items())
        self.lines.append(f'<{kind} id="{cid}" name={quoteattr(name)} left="{left}" top="{t}" '
                          f'right="{left + width}" bottom="{t + height}"{extra}/>')
        return cid

    def row(self):
        self.top += ROW

    def caption(self, text):
        cid = self.ctrl("text", text, 20, 200)
        return cid

    def radio(self, choices, left=240, width=200, title=None):
        # A titled group has its title beside its first button; the title
        # takes the id after the buttons, so the buttons keep theirs.
        top = self.top
        ids = []
        for k, c in enumerate(choices):
            ids.append(self.ctrl("radiobox", c, left, width, **({"groupflag": 1} if k == 0 else {})))
            self.row()
        if title:
            self.ctrl("text", title, 20, 200, top=top)
        return ids

    def entry(self, kind, cmd, ctrls, extra=None):
        attrs = f' cmd="{cmd}"' if cmd else ""
        attrs += f' ctrls="{",".join(str(c) for c in ctrls)}"'
        if extra:
            attrs += f' extra="{extra}"'
        self.lines.append(f'<{kind} id="{self.gid + 90 + ["get", "set", "print"].index(kind)}"{attrs}/>')

    def sensor_label(self, k, cid):
        self.labels.setdefault(k, []).append(cid)

    def xml(self, indent):
        pad = " " * indent
        head = f'{pad}<sub id="{self.gid}" name={quoteattr(self.name)} icon="{self.icon}" comment={quoteattr(self.comment)}>'
        body = [f"{pad}  {l}" for l in self.lines]
        return "\n".join([head] + body + [f"{pad}</sub>"])


class Family:
    def __init__(self, fid, model, sensors):
        self.fid, self.model, self.sensors = fid, model, sensors
        self.sections = []  # (root page, [child pages])
        self.labels = {}

    def section(self, gid, name, comment, icon):
        root = Page(gid, name, comment, icon)
        self.sections.append((root, []))
        return root

    def page(self, name, comment):
        root, children = self.sections[-1]
        p = Page(root.gid + 100 * (len(children) + 1), name, comment, root.icon)
        children.append(p)
        return p

    def text(self, head):
        out = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {head} -->", "<content>"]
        labels = {}
        for root, children in self.sections:
            for p in [root] + children:
                for k, ids in p.labels.items():
                    labels.setdefault(k, []).extend(ids)
            inner = root.xml(2).split("\n")
            out += inner[:-1]
            out += [c.xml(4) for c in children]
            out.append(inner[-1])
        for k in sorted(labels):
            out.append(f'  <label id="{k}" ctrls="{",".join(str(c) for c in labels[k])}"/>')
        out.append("</content>")
        return "\n".join(out) + "\n"


# --- per-sensor gas pages --------------------------------------------------

def sensor_rows(p, n, kind, width=120, **attrs):
    ids = []
    for k in range(n):
        p.sensor_label(k + 1, p.ctrl("text", f"Sensor {k + 1}", 20, 200))
        ids.append(p.ctrl(kind, "0", 240, width, top=p.top, **attrs))
        p.row()
    return ids


def gas_pages(f, pid):
    n = f.sensors
    root = f.section(1000, "Sensors", "Sensors of the instrument, their limits and calibration.", 0)
    for k in range(n):
        root.sensor_label(k + 1, root.ctrl("text", f"Sensor {k + 1}", 20, 300))
        root.row()
    if pid:
        root.lines.append(f'<label id="10" ctrls="{root.ctrl("text", "Lamp", 20, 300)}"/>')

    p = f.page("Sensors on", "Installed sensors, and the sensors switched on.")
    inst_cap = p.ctrl("text", "Installed", 20, 150)
    en_cap = p.ctrl("text", "Switched on", 240, 150, top=p.top)
    p.row()
    installed, enabled = [], []
    for k in range(n):
        a = p.ctrl("checkbox", f"Sensor {k + 1}", 20, 200, enable=0)
        b = p.ctrl("checkbox", f"Sensor {k + 1}", 240, 200, top=p.top)
        p.sensor_label(k + 1, a)
        p.sensor_label(k + 1, b)
        installed.append(a)
        enabled.append(b)
        p.row()
    p.entry("get", "2030", installed + enabled)
    p.entry("set", "222A", enabled)
    p.entry("print", None, [inst_cap, en_cap])

    p = f.page("Last calibration", "Date and time of each sensor's last calibration.")
    # A value text is right-aligned: one too narrow for its date and time
    # loses the date's first digits.
    p.entry("get", "2033", sensor_rows(p, n, "text", width=240))

    # Limits are whole steps of the sensor's divisor in 32 bits; 99999 fits
    # every divisor.
    limits = [("Span", "2034", "2221", "Calibration gas concentration of each sensor."),
              ("Span 2", "203E", "222B", "Second span value of the first sensor."),
              ("Low alarm", "2035", "2223", "Low alarm limit of each sensor."),
              ("High alarm", "2036", "2225", "High alarm limit of each sensor."),
              ("STEL alarm", "2037", "2227", "Short-term exposure limit of each sensor."),
              ("TWA alarm", "2038", "2229", "Time-weighted average limit of each sensor.")]
    for name, get, put, comment in limits:
        if get == "203E" and not pid:
            continue
        p = f.page(name, comment)
        ids = sensor_rows(p, n, "edit", min=0, max=99999)
        p.entry("get", get, ids)
        # Span 2 is written for one sensor: its position is the entry's extra byte.
        p.entry("set", put, ids, extra="00" if get == "203E" else None)

    p = f.page("Over range", "Over-range value of each sensor.")
    p.entry("get", "2039", sensor_rows(p, n, "text"))


def radiation_pages(f):
    n = f.sensors
    root = f.section(1000, "Detectors", "Gamma and neutron detectors, their alarm limits and units.", 0)
    for k in range(n):
        root.sensor_label(k + 1, root.ctrl("text", f"Sensor {k + 1}", 20, 300))
        root.row()
    rate = "μrem/h||mrem/h||rem/h||μSv/h||mSv/h||Sv/h||cps||kcps||cpm"
    dose = "μrem||mrem||rem||μSv||mSv||Sv"
    for name, get, put, units, comment in [
            ("Low alarm", "6060", "6061", rate, "Low alarm limit of each detector and its unit."),
            ("High alarm", "6062", "6063", rate, "High alarm limit of each detector and its unit."),
            ("Dose alarm", "6064", "6065", dose, "Dose alarm limit of each detector and its unit.")]:
        p = f.page(name, comment)
        show, read = [], []
        for k in range(n):
            v = p.ctrl("edit", "0", 20, 100, min=0, max=65535, isint=1)
            u = p.ctrl("combo", "Unit", 130, 110, top=p.top, items=units)
            t = p.ctrl("text", f"Sensor {k + 1}", 250, 220, top=p.top)
            show += [v, u, t]
            read += [v, u]
            p.row()
        p.entry("get", get, show)
        p.entry("set", put, read)
    for name, get, put, comment in [("Gamma coefficient", "603C", "603D", "Gamma alarm coefficient."),
                                    ("Neutron coefficient", "6045", "6046", "Neutron alarm coefficient.")]:
        p = f.page(name, comment)
        e = p.ctrl("edit", "0.0", 20, 100, min=0, max=6553.5)
        p.entry("get", get, [e])
        p.entry("set", put, [e])
    p = f.page("Alarm signals", "Signals of a radiation alarm; at least one.")
    boxes = [p.ctrl("checkbox", c, 20, 200) for c in ("Buzzer",)]
    p.row()
    boxes.append(p.ctrl("checkbox", "Light", 20, 200))
    p.row()
    boxes.append(p.ctrl("checkbox", "Vibration", 20, 200))
    p.entry("get", "605A", boxes)
    p.entry("set", "605B", boxes)
    p.entry("print", None, boxes)


def radio_page(f, name, comment, get, put, choices, print_all=True):
    p = f.page(name, comment)
    ids = p.radio(choices, title=name)
    p.entry("get", get, [ids[0]])
    if put:
        p.entry("set", put, [ids[0]])
    if print_all:
        p.entry("print", None, ids)
    return p


def alarm_pages(f):
    f.section(2000, "Alarms", "Alarm signalling, beep, backlight and display.", 2)
    p = f.page("Alarm mode", "Alarm type and alarm signals.")
    c_type = p.caption("Alarm type")
    p.row()
    types = p.radio(["Latched", "Automatic reset"])
    c_sig = p.caption("Alarm signals")
    p.row()
    sigs = p.radio(["Off", "On"])
    p.entry("get", "2050", [types[0], sigs[0]])
    p.entry("set", "2240", [types[0], sigs[0]])
    p.entry("print", None, [c_type, c_sig, types[0], types[1], sigs[0], sigs[1]])
    radio_page(f, "Confidence beep", "Periodic beep while the instrument runs.", "2047", "2254", ["Off", "On"])
    radio_page(f, "Vibration", "Vibration alarm of the instrument.", "205E", None, ["Not fitted", "Fitted"])
    p = f.page("Backlight", "Backlight mode and its trigger value.")
    c_trig = p.caption("Backlight time")
    spin = p.ctrl("spinedit", "0", 240, 100, top=p.top, min=0, max=65535, isint=1)
    p.row()
    c_mode = p.caption("Backlight")
    p.row()
    modes = p.radio(["Manual", "Automatic", "Always on"])
    p.entry("get", "205C", [modes[0], spin])
    p.entry("set", "224E", [modes[0], spin])
    p.entry("print", None, [c_trig, c_mode] + modes)
    p = f.page("Display contrast", "Contrast of the instrument display.")
    s = p.ctrl("spinedit", "0", 20, 100, min=0, max=255, isint=1)
    p.entry("get", "2057", [s])
    p.entry("set", "2246", [s])
    radio_page(f, "Averaging", "Averaging used for the alarms.", "2044", "2248", ["Instant", "Average"])


def clock_pages(f, pid):
    f.section(3000, "Clock and units", "Clock, language, date and time formats and units.", 4)
    p = f.page("Clock", "Instrument clock; set from the PC clock when written.")
    dt = p.ctrl("datetime", "Clock", 20, 220)
    p.row()
    sync = p.ctrl("checkbox", "Set from the PC clock", 20, 260)
    p.entry("get", "2052", [dt, sync])
    p.entry("set", "2242", [dt, sync])
    p = f.page("Language", "Language of the instrument display.")
    if pid:
        c = p.ctrl("combo", "Language", 20, 200, items="English||Spanish||French||German||Chinese||Italian||"
                   "Russian||Portuguese||Korean||Dutch||Japanese||Arabic")
        p.entry("get", "2055", [c])
        p.entry("set", "2245", [c])
    else:
        ids = p.radio(["English", "Other"], title="Language")
        p.entry("get", "2055", [ids[0]])
        p.entry("set", "2245", [ids[0]])
    radio_page(f, "Temperature unit", "Unit of the instrument temperature.", "2049", "2270", ["°C", "°F"])
    radio_page(f, "Date format", "Date format of the instrument display.", "2075", "2275",
               ["mm/dd/yyyy", "dd/mm/yyyy", "yyyy/mm/dd"])
    radio_page(f, "Time format", "Time format of the instrument display.", "2076", "2276", ["24 hours", "12 hours"])
    if not pid:
        radio_page(f, "LEL unit", "Unit of the LEL reading.", "2042", "2253", ["%LEL", "%VOL CH4"])
        p = f.page("Unit features", "Unit features of the instrument.")
        boxes = []
        for c in ("Show units", "Show peak", "Show gas names"):
            boxes.append(p.ctrl("checkbox", c, 20, 240))
            p.row()
        p.entry("get", "2074", boxes)
        p.entry("set", "2273", boxes)
        p.entry("print", None, boxes)


def datalog_pages(f):
    f.section(4000, "Datalog", "Datalog interval, start, memory and logged data.", 6)
    p = f.page("Log interval", "Seconds between two datalog records.")
    s = p.ctrl("spinedit", "0", 20, 100, min=1, max=65535, isint=1)
    p.entry("get", "2064", [s])
    p.entry("set", "2264", [s])
    p = f.page("Log start", "How the datalog starts, and what a full memory does.")
    c_mem = p.caption("Memory full")
    p.row()
    mem = p.radio(["Overwrite", "Stop"])
    c_start = p.caption("Start")
    p.row()
    start = p.radio(["Automatic", "Manual", "On alarm"])
    p.entry("get", "2063", [mem[0], start[0]])
    p.entry("set", "2263", [mem[0], start[0]])
    p.entry("print", None, [c_mem, c_start, mem[0], mem[1], start[0], start[1], start[2]])
    p = f.page("Logged data", "Values kept in each datalog record; at least one.")
    boxes = []
    for c in ("Peak", "Average", "Minimum", "Real time"):
        boxes.append(p.ctrl("checkbox", c, 20, 240))
        p.row()
    p.entry("get", "2072", boxes)
    p.entry("set", "2272", boxes)
    p.entry("print", None, boxes)
    radio_page(f, "Start-up", "What the instrument shows when it starts.", "2071", "2271", ["Normal", "Fast"])
    radio_page(f, "Running mode", "How the instrument runs.", "6066", "6067", ["Basic", "Hygiene"])


def pump_pages(f, pid):
    f.section(5000, "Pump and lamp" if pid else "Pump and LEL", "Pump, LEL gas and zero settings.", 8)
    p = f.page("Pump time", "Pump run time.")
    s = p.ctrl("spinedit", "0", 20, 100, min=0, max=255, isint=1)
    p.entry("get", "206E", [s])
    p.entry("set", "226E", [s])
    p = f.page("Pump speed", "Pump duty cycle and speed.")
    c_duty = p.caption("Duty cycle")
    duty = p.ctrl("edit", "0", 240, 100, top=p.top, min=0, max=100, isint=1)
    p.row()
    c_speed = p.caption("Speed")
    p.row()
    speed = p.radio(["Low", "High"])
    p.entry("get", "2058", [duty, speed[0]])
    p.entry("set", "224A", [duty, speed[0]])
    p.entry("print", None, [c_duty, c_speed] + speed)
    if not pid:
        p = f.page("LEL gas", "Custom LEL gas and its correction factor.")
        c_gas = p.caption("Custom gas")
        # No rule: any text is a gas name; the handler keeps 49 characters.
        gas = p.ctrl("edit", "-", 240, 240, top=p.top)
        p.row()
        c_fac = p.caption("Custom factor")
        fac = p.ctrl("edit", "0.00", 240, 100, top=p.top, min=0, max=655.35)
        p.entry("get", "2062", [gas, fac])
        p.entry("set", "2262", [gas, fac])
        p.entry("print", None, [c_gas, c_fac])
    radio_page(f, "Zero at start", "Zero the sensors when the instrument starts.", "2048", "2251", ["Off", "On"])
    p = f.page("Calibration time", "Calibration time value.")
    e = p.ctrl("edit", "0", 20, 100, min=0, max=65535, isint=1)
    p.entry("get", "205D", [e])
    p.entry("set", "2252", [e])
    if pid:
        radio_page(f, "Tube type", "Gas tube in front of the lamp.", "606C", "606D", ["None", "Tube"])
        radio_page(f, "Manual lamp", "Lamp chosen by hand.", "606E", "606F",
                   ["10.6 eV", "11.7 eV", "9.8 eV", "Automatic"])
        radio_page(f, "STEL sampling", "Sampling used for the STEL value.", "607A", "607B", ["15 minutes", "Continuous"])


def identity_pages(f, pid, full):
    f.section(6000, "Identity", "Site, user, password, access and network.", 2)
    p = f.page("Site and user", "Site identifier and user identifier, eight characters each.")
    c_site = p.caption("Site")
    # No rule on the site: a rule's form check would take only numbers; the
    # handler keeps 8 characters. The user id has its own form.
    site = p.ctrl("edit", "-", 240, 120, top=p.top)
    p.row()
    c_user = p.caption("User")
    user = p.ctrl("edit", "-", 240, 120, top=p.top, userid=1)
    p.entry("get", "2046", [site, user])
    p.entry("set", "224D", [site, user])
    p.entry("print", None, [c_site, c_user])
    p = f.page("Password", "Instrument password, four digits.")
    e = p.ctrl("edit", "0000", 20, 100, min=0, max=9999, isint=1)
    p.entry("get", "605C", [e])
    p.entry("set", "605D", [e])
    if not full:
        return
    radio_page(f, "Security level", "Security level of the instrument keys.", "205A", None, ["None", "Low", "High"])
    p = f.page("User right", "Right of the instrument user.")
    ids = p.radio(["Basic user", "Advanced user", "Administrator"], title="User right")
    p.entry("get", "26054", [ids[0]])
    p.entry("set", "26055", [ids[0]])
    p.entry("print", None, ids)
    p = f.page("Menu access", "Instrument menus the user may open.")
    boxes = []
    for c in ("Calibration", "Alarm limits", "Datalog", "Clock", "Language", "Zero", "Span"):
        boxes.append(p.ctrl("checkbox", c, 20, 240))
        p.row()
    p.entry("get", "6056", boxes)
    p.entry("set", "6057", boxes)
    p.entry("print", None, boxes)
    p = f.page("Network", "Host id and unit id of the instrument on a network.")
    c_host = p.caption("Host id")
    host = p.ctrl("edit", "0", 240, 100, top=p.top, min=0, max=255, isint=1)
    p.row()
    c_unit = p.caption("Unit id")
    unit = p.ctrl("edit", "0", 240, 100, top=p.top, min=0, max=255, isint=1)
    p.entry("get", "2054", [host, unit])
    p.entry("set", "2244", [host, unit])
    p.entry("print", None, [c_host, c_unit])
    p = f.page("Communication", "How the instrument communicates.")
    c = p.caption("Communication")
    p.row()
    ids = p.radio(["Cable", "Radio", "Both", "None"])
    p.entry("get", "2077", [ids[0]])
    p.entry("set", "2277", [ids[0]])
    p.entry("print", None, [c] + ids)


def status_pages(f, pid):
    f.section(7000, "Status", "Read-only state of the instrument.", 4)
    if not pid:
        p = f.page("Options", "Option bits of the instrument.")
        c = p.caption("Options")
        p.row()
        boxes = []
        for name in ("Pump", "Datalog", "Wireless", "Vibration"):
            boxes.append(p.ctrl("checkbox", name, 20, 240, enable=0))
            p.row()
        p.entry("get", "2025", boxes)
        p.entry("print", None, [c] + boxes)
    for name, get, comment in [("Battery", "2040", "Battery voltage."),
                               ("Temperature", "2041", "Instrument temperature in °C."),
                               ("Run time", "2056", "Last run time."),
                               ("Calibration due", "203D", "Date the next calibration is due."),
                               ("Serial number", "206A", "Sensor or module serial number.")]:
        p = f.page(name, comment)
        p.entry("get", get, [p.ctrl("text", "-", 20, 240)])
    if pid:
        p = f.page("Radio module", "Radio module fitted to the instrument.")
        c = p.ctrl("combo", "Radio", 20, 240, enable=0,
                   items="None||Bluetooth||ZigBee||Wi-Fi||" + "||".join(f"Type {k}" for k in range(4, 33)))
        p.entry("get", "2079", [c])
    else:
        p = f.page("Module firmware", "Firmware of the plug-in module.")
        p.entry("get", "7210", [p.ctrl("text", "-", 20, 240)])


def build(fid, sensors=None):
    if fid == 66:
        f = Family(66, 0x42, sensors or 4)
        gas_pages(f, False)
        alarm_pages(f)
        clock_pages(f, False)
        datalog_pages(f)
        pump_pages(f, False)
        identity_pages(f, False, True)
        status_pages(f, False)
        head = "Pages of family 66 (the simulated instrument of model code 0x42, multi-gas)."
    elif fid == 72:
        f = Family(72, 0x48, sensors or 2)
        radiation_pages(f)
        clock_pages(f, False)
        identity_pages(f, False, False)
        status_pages(f, False)
        head = "Pages of family 72 (the simulated instrument of model code 0x48, radiation)."
    else:
        f = Family(22, 0x16, sensors or 1)
        gas_pages(f, True)
        clock_pages(f, True)
        pump_pages(f, True)
        identity_pages(f, True, True)
        status_pages(f, True)
        head = "Pages of family 22 (the simulated instrument of model code 0x16, third-generation PID)."
    return f.text(head + " Written by data/velconfig-src/make_disp.py; edit that, not this.")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("family", nargs="?", type=int)
    a.add_argument("--sensors", type=int)
    args = a.parse_args()
    if args.family:
        print(build(args.family, args.sensors), end="")
        return
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velconfig")
    descriptions = {fid: build(fid) for fid in (66, 72, 22)}
    # The Chinese page texts first: a text without one leaves every file as it was.
    page_texts.write("cfgbasic_LANG.ini", descriptions)
    for fid, description in descriptions.items():
        with open(os.path.join(out, f"{fid}_disp"), "w", encoding="utf-8") as fh:
            fh.write(description)


if __name__ == "__main__":
    main()
