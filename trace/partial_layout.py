"""A step's layout as the record may write it, partial: only the bands its
change moved, by key, each whole or as its edits (docs/trace.md, "A partial
layout"); applied onto the layout carried, and made from two whole ones."""

# The keys of a band that an edit replaces whole, where they changed.
REPLACED = ("shape", "along", "back", "rails", "margin")


class LayoutError(ValueError):
    """A partial layout that cannot apply onto the layout carried."""


def _edited(band, edit):
    """The band with an edit's outs, ins, moves and other keys applied; band is left as it was."""
    out = set(edit.get("out") or [])
    objects = [id_ for id_ in band["objects"] if id_ not in out]
    at = [place for id_, place in zip(band["objects"], band["at"]) if id_ not in out]
    for id_, place, index in edit.get("in") or []:
        objects.insert(index, id_)
        at.insert(index, list(place))
    moved = dict((id_, place) for id_, place in edit.get("moved") or [])
    if moved:
        at = [list(moved[id_]) if id_ in moved else place for id_, place in zip(objects, at)]
    made = {k: v for k, v in band.items() if k not in REPLACED or k not in edit}
    made.update((k, edit[k]) for k in REPLACED if k in edit and edit[k] is not None)
    made["objects"], made["at"] = objects, at
    return made


def applied(carried, layout):
    """The whole layout at a step whose record gives layout, from carried, the
    one before: layout itself where it is whole. A band left unchanged is the
    carried band itself, so that a reader may tell it by identity."""
    if not layout.get("partial"):
        return layout
    carried = carried or {"bands": []}
    bands = {band.get("key"): band for band in carried["bands"]}
    for entry in layout.get("bands") or []:
        if "objects" in entry:
            bands[entry["key"]] = entry
        elif entry.get("key") in bands:
            bands[entry["key"]] = _edited(bands[entry["key"]], entry)
        else:
            raise LayoutError("a partial layout edits band %r, which the layout before has not" % entry.get("key"))
    order = layout.get("order")
    if order is None:
        order = [band.get("key") for band in carried["bands"]]
    missing = [key for key in order if key not in bands]
    if missing:
        raise LayoutError("a partial layout's order names band %r, which is neither carried nor given" % missing[0])
    return {"bands": [bands[key] for key in order]}


def band_edit(was, now):
    """now as an edit of was, the band of its key before, or None where the
    band is shorter written whole."""
    edit = {"key": now["key"]}
    for k in REPLACED:
        if was.get(k) != now.get(k):
            edit[k] = now.get(k)
    if was["objects"] != now["objects"] or was["at"] != now["at"]:
        kept = set(now["objects"])
        had = dict(zip(was["objects"], was["at"]))
        out = [id_ for id_ in was["objects"] if id_ not in kept]
        if [id_ for id_ in was["objects"] if id_ in kept] != [id_ for id_ in now["objects"] if id_ in had]:
            return None
        ins = [[id_, at, n] for n, (id_, at) in enumerate(zip(now["objects"], now["at"])) if id_ not in had]
        moved = [[id_, at] for id_, at in zip(now["objects"], now["at"]) if id_ in had and had[id_] != at]
        if len(out) + len(ins) + len(moved) > len(now["objects"]) // 2:
            return None
        for name, value in (("out", out), ("in", ins), ("moved", moved)):
            if value:
                edit[name] = value
    return edit


def partial(before, now, edits=None):
    """now, a whole layout, as the record writes it after before: None where
    nothing changed, else partial. edits, where given, are the changed bands'
    entries already made, by key; the other bands are told apart by identity
    first, so that a band the step left alone costs nothing."""
    was = {band["key"]: band for band in before["bands"]}
    entries = []
    for band in now["bands"]:
        old = was.get(band["key"])
        if old is band:
            continue
        if edits is not None and band["key"] in edits:
            entries.append(edits[band["key"]])
        elif old is None:
            entries.append(band)
        elif old != band:
            entries.append(band_edit(old, band) or band)
    order = [band["key"] for band in now["bands"]]
    moved_bands = order != [band["key"] for band in before["bands"]]
    if not entries and not moved_bands:
        return None
    written = {"partial": True, "bands": entries}
    if moved_bands:
        written["order"] = order
    return written
