"""The text's picture of one step: the layout's grid in characters, each
column as far left as the boxes allow, the arrows routed round by lanes and
rails, and an arrow it cannot draw said in words. It arranges nothing: the
bands, places, rails and margin are the layout's."""

import arrange
from canvas import FAR, GAP, INDENT, TERMINAL, Arrow, Box, Canvas, Ends, Painted, RowSpan, mark_place, named_at

HEADINGS = {
    "lost": "lost: nothing reaches these objects any more, and they are never freed",
    "freed": "freed: given back, and nothing points at them",
}


def pointing(field):
    """The object a field's arrow points into, or None: not an unset one."""
    return field.get("to") if arrange.is_pointer(field) and not field.get("unset") else None


class Sites:
    """Where each object of one layout stands in it, so that a drawing of a
    few of its objects takes theirs only: worked out once for the layout,
    in bulk, and used at every step that keeps it."""

    def __init__(self, layout):
        self.layout, self.band_of, self.order, self.arrows = layout, {}, [], {}
        held = 0
        for k, band in enumerate(layout["bands"]):
            ids = band["objects"]
            held += len(ids)
            self.band_of.update(dict.fromkeys(ids, k))
            self.order.append(dict(zip(ids, range(len(ids)))))
            for key in ("rails", "margin"):
                for arrow in band.get(key) or []:
                    self.arrows.setdefault((key, arrow[0]), []).append(arrow)
        # An object in two bands is drawn as the whole layout draws it.
        self.once = held == len(self.band_of)
        # The last picture drawn, with what it was drawn from: a step that
        # changed nothing drawn (a loop's test, a count going up) draws the
        # same lines, and takes them from here.
        self.last = None

    def cut(self, objects):
        """The layout of the objects drawn (those in objects) only: their
        bands, each with them in its order, and their rails and margin.
        A band's first object stays first, drawn or not: the lost or freed
        objects of a table are drawn as one by their band's first. Where
        some are left out, the columns that none of those drawn stands in
        are left out too: the objects near the line, far along a long list,
        are drawn from the left, as the rows they leave out are."""
        if not self.once:
            return self.layout
        by_band = {}
        for id_ in objects:
            if id_ in self.band_of:
                by_band.setdefault(self.band_of[id_], []).append(id_)
        drawn = {}  # each band's objects drawn, in its order
        for k in sorted(by_band):
            drawn[k] = sorted(by_band[k], key=self.order[k].__getitem__)
        columns = {}
        if sum(map(len, drawn.values())) < len(self.band_of):
            held = {self.layout["bands"][k]["at"][self.order[k][id_]][1] for k, ids in drawn.items() for id_ in ids}
            columns = {column: n for n, column in enumerate(sorted(held))}
        bands = []
        for k, ids in drawn.items():
            band, order = self.layout["bands"][k], self.order[k]
            if ids[0] != band["objects"][0]:
                ids.insert(0, band["objects"][0])
            at = [band["at"][order[id_]] for id_ in ids]
            if columns:  # a first not drawn stands nowhere: at 0, not at its own column, far left of those drawn
                at = [[row, columns.get(column, 0)] for row, column in at]
            cut = dict(band, objects=ids, at=at)
            for key in ("rails", "margin"):
                cut[key] = [arrow for id_ in ids for arrow in self.arrows.get((key, id_), ())]
            bands.append(cut)
        return dict(self.layout, bands=bands)


class Painter:
    """One drawing of a layout: a tree as a tree or as an outline, with the
    margin's column or without."""

    def __init__(self, layout, objects, named, said, outline, margin):
        self.objects, self.said, self.margin = objects, said, margin
        self.rows, self.at = arrange.grid(layout, objects, outline)
        self.rails = {(id_, name) for band in layout["bands"] for id_, name in band.get("rails") or []}
        self.up = {(id_, name) for band in layout["bands"] for id_, name in band.get("margin") or []}
        self.boxes = {id_: [Box(objects[id_], objects, n) for n in range(p.span)] if p.span > 1
                      else [Box(objects[id_], objects)] for id_, p in self.at.items()}
        # Each object's names, and where they go: onto a half of a box, in a column of slots only to the whole.
        self.named = {id_: named_at(named.get(id_, []), objects[id_], self.boxes[id_][0] if p.span == 1 else None)
                      for id_, p in self.at.items()}
        self.need = {id_: max([len(self.boxes[id_][0].heading), len(said.get(id_, ""))] +
                              [b.width for b in self.boxes[id_]] + [self.named[id_].width(self.boxes[id_][0])])
                     for id_ in self.at}
        self.headed = {}  # the y of each heading drawn over its names
        self.rightmost = {}  # the column furthest right in each row, of the objects one row tall
        for p in self.at.values():
            if p.span == 1:
                self.rightmost[p.row] = max(self.rightmost.get(p.row, p.column), p.column)
        self.lanes = {}
        self.xs = self.columns()

    def shape(self, row):
        return self.rows[row].shape

    def reaches_on(self, id_):
        """Whether an object of a chain points into another row, to a column
        right of its own: it must end before that column begins."""
        p = self.at[id_]
        return self.shape(p.row) not in arrange.DOWNWARDS and any(
            f.get("to") in self.at and self.at[f["to"]].row != (p.row + n if p.span > 1 else p.row)
            and self.at[f["to"]].column > p.column for n, f in enumerate(self.objects[id_]["fields"]))

    def step_of(self, id_):
        """How far right of an object's column the next begins, at least: a
        tree's node and the next in order half a box, so that a left child
        is plainly left of its parent; an outline's depths an indent."""
        return {"outline": INDENT, "tree": 1 + self.need[id_] // 2}.get(self.shape(self.at[id_].row), 1)

    def columns(self):
        """Each drawn column's x, {column: x}, as far left as the boxes of the
        rows it shares allow, and past what points on beyond it; by the
        margin, one more, for its lane. A column of the layout that holds
        no object drawn is one character wide, and costs nothing to work out."""
        by_column = {}
        for id_, p in self.at.items():
            by_column.setdefault(p.column, []).append(id_)
        xs, edge = {}, {}
        column, after = -1, 1  # the last drawn column, and the x of the column after it
        for now in sorted(by_column):
            here = by_column[now]
            x = max([after + now - column - 1] + [edge[r] + GAP for id_ in here for r in self.spanned(id_) if r in edge])
            xs[now] = x
            after = max([x + max(self.step_of(i) for i in here)] +
                        [x + self.need[id_] + GAP for id_ in here if self.reaches_on(id_)])
            column = now
            for id_ in here:
                first = self.at[id_].row
                for r in self.spanned(id_):
                    # A column of slots is headed in its first row only.
                    edge[r] = x + (self.need[id_] if r == first else
                                   max(self.boxes[id_][r - first].width, len(self.said.get(id_, ""))))
        return {column: x + 1 for column, x in xs.items()} if self.margin else xs

    def spanned(self, id_):
        p = self.at[id_]
        return range(p.row, p.row + p.span)

    def box_of(self, id_, n):
        """The box a field is drawn in, and its row."""
        p = self.at[id_]
        return (self.boxes[id_][n], p.row + n) if p.span > 1 else (self.boxes[id_][0], p.row)

    def lane_for(self, row, low, high):
        """The first lane under row clear of the arrows in it already."""
        used = self.lanes.setdefault(row, [])
        for k, lane in enumerate(used):
            if all(high + 1 < a or low > b + 1 for a, b in lane):
                lane.append((low, high))
                return k
        used.append([(low, high)])
        return len(used) - 1

    def last(self, id_):
        """Whether nothing stands right of the object in its row."""
        p = self.at[id_]
        return p.column >= self.rightmost.get(p.row, p.column)

    def sideways(self, id_, n):
        """Whether a rail leaves by the box's right side: where the field ends
        the box and nothing stands right of it."""
        return self.at[id_].span == 1 and self.boxes[id_][0].spots[n].right and self.last(id_)

    def railed(self, id_, n, to):
        """Whether the layout sends the arrow by a rail, and it goes further down than the next row."""
        _, row = self.box_of(id_, n)
        return (id_, self.objects[id_]["fields"][n]["name"]) in self.rails and self.at[to].row > row + 1

    def leaves_down(self, id_, k):
        """Whether field k's arrow leaves its box downwards: not by the box's
        right side, as a chain's does, or sideways onto a rail."""
        box, row = self.box_of(id_, k)
        if not box.spots[k].right:
            return True
        to = self.objects[id_]["fields"][k]["to"]
        return self.shape(row) in arrange.DOWNWARDS and not (self.railed(id_, k, to) and self.sideways(id_, k))

    def fields(self):
        """Each arrow to draw: (object, field index, the object it points into)."""
        for id_ in self.at:
            for n, field in enumerate(self.objects[id_]["fields"]):
                to = pointing(field)
                if to in self.at:
                    yield id_, n, to

    def rail_lanes(self):
        """A rail leaving by a lane takes the lanes nearest its box, the later
        field the nearer, so that no other arrow of the box runs along or
        across its way to the right."""
        found = {}
        for id_, n, to in self.fields():
            if self.railed(id_, n, to) and not self.sideways(id_, n):
                box, row = self.box_of(id_, n)
                found[id_, n] = (row, self.xs[self.at[id_].column] + box.spots[n].dx)
        for key, (row, x) in reversed(list(found.items())):
            found[key] = self.lane_for(row, x, FAR)
        return found

    def arrows(self):
        """Every arrow, each with its way."""
        by_rail, found = self.rail_lanes(), []
        for id_, n, to in self.fields():
            if self.railed(id_, n, to):
                found.append(Arrow(id_, n, to, "rail", by_rail.get((id_, n))))
            else:
                found.append(self.by_lane(id_, n, to))
        return found

    def cell_of(self, id_, n, to, from_below):
        """The x in its box of the half a pointer points at, where it is one of
        the box's first row, come into from above, or of its last, from below."""
        field = self.objects[id_]["fields"][n].get("field")
        names = [f["name"] for f in self.objects[to]["fields"]]
        if not field or field not in names or self.at[to].span > 1:
            return None
        box = self.boxes[to][0]
        spot = box.spots[names.index(field)]
        return spot.dx if (spot.dy >= box.height - box.tall if from_below else spot.dy < box.tall) else None

    def by_lane(self, id_, n, to):
        """An arrow straight on along its row, or round by a lane under it:
        into a half it points at, by that half where it can."""
        box, row = self.box_of(id_, n)
        spot, column = box.spots[n], self.at[id_].column
        to_row, to_box, to_x = self.at[to].row, self.boxes[to][0], self.xs[self.at[to].column]
        right = spot.right and self.shape(row) not in arrange.DOWNWARDS
        cell = self.cell_of(id_, n, to, to_row <= row)
        cell = None if cell is None else to_x + cell
        if right and to_row == row and self.at[to].column > column and cell is None:
            return Arrow(id_, n, to, "straight")
        start = self.xs[column] + spot.side + 1 if right else self.xs[column] + spot.dx
        # From above, beside the heading where it leaves room, else onto it,
        # left of where arrows come up from below.
        beside = len(to_box.heading) + 1 <= to_box.width - 2
        if to_row <= row:
            end = to_x + to_box.width - 3
        else:
            end = to_x + len(to_box.heading) + 1 if beside else to_x + to_box.width - 5
            # Never down the column an arrow of another field leaves the box by, downwards.
            dropping = {self.xs[column] + box.spots[k].dx for k, f in enumerate(self.objects[id_]["fields"])
                        if k != n and pointing(f) in self.at and self.leaves_down(id_, k)}
            while end in dropping:
                end += 1
        # Up to a line above in an outline, as to a parent, the lane holds
        # every way it may go in by: the first is seldom clear there.
        ways = [start, end] + ([] if cell is None else [cell]) + ([to_x + 2, to_x + to_box.width - 5]
                               if to_row <= row and self.shape(row) == "outline" else [])
        # Up to a row above, past others, it may go by the margin, along a lane of its own under that row.
        back = None
        if (self.margin and to_row < row and self.shape(row) != "outline"
                and (id_, self.objects[id_]["fields"][n]["name"]) in self.up):
            ways.append(0)
            back = self.lane_for(to_row, 0, to_x + 2)
        return Arrow(id_, n, to, "lane", self.lane_for(row, min(ways), max(ways)), Ends(start, end, right, beside, back, cell))

    def rail_xs(self, arrows):
        """Each rail's x, right of the objects and of the rails beside the rows
        it passes, the shorter first."""
        rails = {}
        for a in sorted((a for a in arrows if a.way == "rail"), key=lambda a: self.at[a.to].row - self.at[a.source].row):
            span = range(self.at[a.source].row, self.at[a.to].row + 1)
            rails[a.source, a.n] = 2 + max(
                [self.xs[p.column] + self.need[i] for i, p in self.at.items() if p.row in span] +
                [x for (i, k), x in rails.items()
                 if self.at[i].row <= span[-1] and self.at[self.objects[i]["fields"][k]["to"]].row >= span[0]])
        return rails

    def tags(self, arrows):
        """Each object's marks, right under its box, clear of the arrows that leave it downwards."""
        drops = {}
        for a in arrows:
            if self.leaves_down(a.source, a.n):
                box = self.boxes[a.source][a.n if self.at[a.source].span > 1 else 0]
                drops.setdefault(a.source, []).append(box.spots[a.n].dx)
        return {id_: mark_place(self.said[id_], self.boxes[id_][-1], drops.get(id_, []))
                for id_ in self.at if self.said.get(id_)}

    def spans(self, canvas, tagged):
        """Each row's place down the canvas, under its names and its heading
        where its kind begins: {row: RowSpan}."""
        spans, y, heading = {}, 0, "live"
        for row, about in enumerate(self.rows):
            if about.kind != heading and about.kind in HEADINGS:
                heading = about.kind
                canvas.put(0, y, HEADINGS[heading])
                y += 2
            here = [(id_, p) for id_, p in self.at.items() if p.row <= row < p.row + p.span]
            above = max((len(self.named[id_].over) for id_, p in here if p.row == row), default=0)
            tall = max(self.boxes[id_][row - p.row if p.span > 1 else 0].height +
                       (len(tagged[id_][1]) if id_ in tagged and p.row + p.span - 1 == row else 0) for id_, p in here)
            top = y + (above + 3 if above else 1)
            for id_, p in here:
                if p.row == row:
                    self.names_over(canvas, id_, top)
            count = len(self.lanes.get(row, []))
            spans[row] = RowSpan(top, top + tall, count)
            y = top + tall + (1 + count if count else 0) + 1
        return spans

    def names_over(self, canvas, id_, top):
        """An object's names over its box, whose top border is at top, each
        with its arrow down: onto the box's heading, under them; or where one
        ends at a half, onto the box's top, the heading over the names."""
        over, x = self.named[id_].over, self.xs[self.at[id_].column]
        if not over:
            return
        if not self.named[id_].into:
            for k, o in enumerate(over):
                canvas.put(x, top - 3 - len(over) + k, o.text)
            canvas.put(x + 2, top - 3, "|", solid=False)
            canvas.put(x + 2, top - 2, "v", solid=False)
            return
        self.headed[id_] = top - 3 - len(over)
        for k, o in enumerate(over):
            canvas.put(x + o.start, top - 2 - len(over) + k, o.text)
        for k, o in enumerate(over):
            if k + 1 == len(over) or over[k + 1].x != o.x:  # the last name of those whose arrow this is
                for y in range(top - 1 - len(over) + k, top - 1):
                    canvas.put(x + o.x, y, "|", solid=False)
                canvas.put(x + o.x, top - 1, "v", solid=False)

    def draw_boxes(self, canvas, spans, tagged):
        for id_, p in self.at.items():
            x = self.xs[p.column]
            for n, box in enumerate(self.boxes[id_]):
                top = spans[p.row + n].top
                box.draw(canvas, x, top, heading=n == 0, heading_y=self.headed.get(id_))
                for dy, said in self.named[id_].beside.items() if n == 0 else ():
                    canvas.put(x + box.width, top + dy, said)
                if n:  # the slots of one array of pointers, joined into one column
                    for join in range(spans[p.row + n - 1].top + self.boxes[id_][n - 1].height, top):
                        canvas.put(x, join, "|")
                        canvas.put(x + box.width - 1, join, "|")
            if id_ in tagged:
                dx, said = tagged[id_]
                for k, line in enumerate(said):
                    canvas.put(x + dx, spans[p.row + p.span - 1].top + self.boxes[id_][-1].height + k, line)

    def paint(self, unsaid):
        """The picture; the arrows it cannot draw, in words, into unsaid."""
        arrows = self.arrows()
        rails = self.rail_xs(arrows)
        tagged = self.tags(arrows)
        canvas = Canvas()
        spans = self.spans(canvas, tagged)
        self.draw_boxes(canvas, spans, tagged)
        for arrow in arrows:
            Route(self, spans, rails, tagged, arrow).draw(canvas, unsaid)
        return Painted(canvas.text(), {r.shape for r in self.rows})


class Route:
    """The ways one arrow may be drawn, tried in turn on the canvas."""

    def __init__(self, painter, spans, rails, tagged, arrow):
        self.painter, self.spans, self.rails, self.tagged, self.arrow = painter, spans, rails, tagged, arrow
        self.box, self.row = painter.box_of(arrow.source, arrow.n)
        spot = self.box.spots[arrow.n]
        left = painter.xs[painter.at[arrow.source].column]
        if arrow.way == "rail":
            self.right = arrow.lane is None
        else:
            self.right = arrow.way == "straight" or arrow.ends.right
        self.x, self.y = left + spot.dx, spans[self.row].top + spot.dy
        self.border = left + spot.side
        self.out = ([(i, self.y, "-") for i in range(self.x + 1, self.border)] + [(self.border, self.y, "+")]
                    if self.right else [])
        self.to_place, self.to_box = painter.at[arrow.to], painter.boxes[arrow.to][0]
        self.to_x = painter.xs[self.to_place.column]

    def paths(self):
        if self.arrow.way == "rail":
            return [self.by_rail()]
        if self.arrow.way == "straight":
            return [self.out + [(i, self.y, "-") for i in range(self.border + 1, self.to_x - 1)] +
                    [(self.to_x - 1, self.y, ">")]]
        return self.by_lane()

    def by_rail(self):
        """Down the rail, into the object's side by its names' row, clear of
        the arrow that leaves by its values'."""
        rail, to_y = self.rails[self.arrow.source, self.arrow.n], self.spans[self.to_place.row].top + 1
        to_side = self.to_x + self.to_box.width
        if self.right:
            away, y1 = self.out + [(i, self.y, "-") for i in range(self.border + 1, rail)], self.y
        else:  # down to its lane, and along it
            y1 = self.spans[self.row].bottom + 1 + self.arrow.lane
            away = [(self.x, j, "|") for j in range(self.spans[self.row].top + self.box.height, y1)]
            away += [(self.x, y1, "+")] + [(i, y1, "-") for i in range(self.x + 1, rail)]
        return (away + [(rail, y1, "+")] + [(rail, j, "|") for j in range(y1 + 1, to_y)] + [(rail, to_y, "+")] +
                [(i, to_y, "-") for i in range(to_side + 1, rail)] + [(to_side, to_y, "<")])

    def under(self):
        """The lines under the object pointed into that an arrow from below may come up to."""
        bottom = self.spans[self.to_place.row].top + self.to_box.height
        tagged = self.tagged.get(self.arrow.to)
        return [bottom] + ([bottom + len(tagged[1])] if tagged and self.to_place.span == 1 else [])

    def entries(self):
        """Where the arrow may come into its object: (x, y, its head), the
        first of these that no text is in the way of; last, by the margin."""
        ends, to_row = self.arrow.ends, self.to_place.row
        width = self.to_box.width
        if to_row <= self.row:
            ways = [(x_in, end_y, "^") for end_y in self.under()
                    for x_in in dict.fromkeys([ends.end, self.to_x + width - 5, self.to_x + 2])]
        else:
            top = self.spans[to_row].top
            ways = [(ends.end, top - (1 if ends.beside else 2), "v")]
            ways += [(x_in, top - 2, "v") for x_in in (self.to_x + width - 5, self.to_x + 2) if x_in != ends.end]
        if ends.cell is not None:
            ways.insert(0, (ends.cell, self.under()[0], "^") if to_row <= self.row else
                        (ends.cell, self.spans[to_row].top - 1, "v"))
        if ends.back is not None:
            under = self.under()
            ways.append((self.to_x + 2, under[-1] if self.to_place.span == 1 else under[0], "margin"))
        return ways

    def by_lane(self):
        """Down to its lane under the row, along it, and up or down into the object."""
        ends = self.arrow.ends
        start, lane_y = ends.start, self.spans[self.row].bottom + 1 + self.arrow.lane
        if self.right:
            down = self.out + [(self.border + 1, self.y, "-"), (start, self.y, "+")]
            down += [(start, j, "|") for j in range(self.y + 1, lane_y)]
        else:
            down = [(start, j, "|") for j in range(self.spans[self.row].top + self.box.height, lane_y)]
        paths = []
        for x_in, end_y, head in self.entries():
            if head == "margin":
                back_y = self.spans[self.to_place.row].bottom + 1 + ends.back
                path = down + [(start, lane_y, "+")] + [(i, lane_y, "-") for i in range(1, start)] + [(0, lane_y, "+")]
                path += [(0, j, "|") for j in range(back_y + 1, lane_y)] + [(0, back_y, "+")]
                path += [(i, back_y, "-") for i in range(1, x_in)] + [(x_in, back_y, "+")]
                paths.append(path + [(x_in, j, "|") for j in range(end_y + 1, back_y)] + [(x_in, end_y, "^")])
                continue
            # Straight on where it goes in just under where it leaves.
            turn = "+" if x_in != start or head == "^" else "|"
            path = down + [(start, lane_y, turn)]
            path += [(i, lane_y, "-") for i in range(min(start, x_in) + 1, max(start, x_in))]
            path += [(x_in, lane_y, turn)] if x_in != start else []
            if head == "^":
                path += [(x_in, j, "|") for j in range(end_y + 1, lane_y)] + [(x_in, end_y, "^")]
            else:
                path += [(x_in, j, "|") for j in range(lane_y + 1, end_y)] + [(x_in, end_y, "v")]
            paths.append(path)
        return paths

    def draw(self, canvas, unsaid):
        """Draws the first way clear of the text; else, from the box's right
        side, names where the arrow points; else says it into unsaid."""
        through = {(self.border, self.y)} if self.right else ()
        if any(canvas.route(path, through=through, to=self.arrow.to) for path in self.paths()):
            return
        objects, arrow = self.painter.objects, self.arrow
        told = "-> %s %s" % (objects[arrow.to]["name"], objects[arrow.to]["short"])
        beside = [(i, self.y, "-") for i in range(self.x + 1, self.border)]
        beside += [(self.border, self.y, "+"), (self.border + 1, self.y, "-")]
        room = [(self.border + 2 + k, self.y, " ") for k in range(len(told) + 1)]
        if self.right and canvas.route(beside + room, through={(self.border, self.y)}, to=arrow.to):
            for i, _, _ in room:
                canvas.arrows.pop((i, self.y), None)
            canvas.put(self.border + 2, self.y, told)
        else:
            unsaid.append("%s's %s -> %s" % (objects[arrow.source]["name"],
                                             objects[arrow.source]["fields"][arrow.n]["name"], objects[arrow.to]["name"]))


def drawn(layout, objects, named, said, outline, unsaid, margin=False):
    """The picture's lines and its rows' shapes, a tree as a tree or an
    outline; the arrows it cannot draw, into unsaid. With margin, an arrow
    of the layout's margin may go up by a column left of every object."""
    return Painter(layout, objects, named, said, outline, margin).paint(unsaid)


def picture(layout, objects, named, said, gaps=None, sites=None):
    """The layout as lines of text: a tree wider than a terminal, or with
    arrows it cannot draw (up to a parent), as an outline where that draws
    them; with a margin for arrows up to a band above where they need it.
    An arrow that cannot be drawn clear of the text is said in words
    instead: into gaps when given, else under the picture. sites: the
    layout's, where the caller keeps them from step to step."""
    if not objects:
        return ["(no object yet)"]
    sites = sites or Sites(layout)
    layout = sites.cut(objects)
    drawn_from = (layout, objects, named, said)
    if gaps is None and sites.last is not None and sites.last[0] == drawn_from:
        return list(sites.last[1])

    def best(outline):
        """A tree as a tree or an outline, by the margin too where that draws more of the arrows."""
        unsaid = []
        plain = drawn(layout, objects, named, said, outline, unsaid)
        if unsaid:
            fewer = []
            other = drawn(layout, objects, named, said, outline, fewer, margin=True)
            if len(fewer) < len(unsaid):
                return other, fewer
        return plain, unsaid
    painted, unsaid = best(False)
    lines = painted.lines
    if "tree" in painted.shapes and (max(map(len, lines)) > TERMINAL or unsaid):
        outline, narrow = best(True)
        if max(map(len, lines)) > TERMINAL or len(narrow) < len(unsaid):
            lines, unsaid = outline.lines, narrow
    if gaps is not None:
        gaps += unsaid
        return lines
    if unsaid:
        lines = lines + [""] + ["arrows not drawn: " + "; ".join(unsaid)]
    sites.last = (drawn_from, lines)
    return list(lines)
