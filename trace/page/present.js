// Presenting (the code and the picture alone, full screen where the
// browser allows), the code's size then, and the bar of the two lines.
const wideLayout = () => matchMedia("(min-width: 60rem) and (min-height: 30rem)").matches;
const presenting = () => document.body.classList.contains("presenting");

// Whether the full screen the page has was taken for presenting: leaving it
// by the browser's own Escape, which the page never sees, ends presenting;
// the full screen left by presenting's end, come late, ends nothing.
let fullWhilePresenting = false, leaving = null;
function fullScreenChanged() {
  if (document.fullscreenElement) fullWhilePresenting = presenting();
  else if (fullWhilePresenting && presenting()) present(false);
}

// Presenting shows the code and the picture only, each as large as fits,
// full screen where the browser lets the page have it.
function present(on) {
  document.body.classList.toggle("presenting", on);
  byId("present").setAttribute("aria-pressed", String(on));
  const focused = document.activeElement;
  if (on && focused && focused.closest && focused.closest("nav, #summary, aside")) byId("present").focus({preventScroll: true});
  const root = document.documentElement;
  fullWhilePresenting = false;
  // Taken again while still being left, the full screen is asked for once it is left.
  const take = () => { if (presenting() && root.requestFullscreen && !document.fullscreenElement) root.requestFullscreen().catch(() => {}); };
  if (on) {
    if (leaving) leaving.then(take); else take();
  } else if (document.fullscreenElement && !leaving) {
    leaving = document.exitFullscreen().catch(() => {}).then(() => { leaving = null; });
  }
  show(current);
}

// Presenting, the code's text is as large as lets its longest line (up to
// 60 characters) fit the panel's width, with a dozen lines in its height.
function fitCode() {
  const list = byId("source");
  list.style.fontSize = "";
  if (!presenting() || !list.children.length) return;
  const panel = byId("code-panel");
  const usual = parseFloat(getComputedStyle(list).fontSize);
  const probe = element("span", {class: "mono"}, "0".repeat(40));
  probe.style.fontSize = usual + "px";
  list.append(probe);
  const ch = probe.getBoundingClientRect().width / 40 / usual;
  probe.remove();
  // The width of most lines, nine in ten: a longer one wraps between its pieces.
  const widths = [...list.children].map(item => item.querySelector(".code")).filter(Boolean)
    .map(code => code.textContent.length + Number(code.style.getPropertyValue("--indent") || 0)).sort((a, b) => a - b);
  const longest = Math.max(20, Math.min(60, widths[Math.floor(widths.length * 0.9)] || 0));
  const style = getComputedStyle(panel);
  const across = panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 12;
  const tall = panel.clientHeight - panel.querySelector("h2").offsetHeight;
  // As many lines as the file has, up to a dozen, fill the height.
  const fits = Math.min(across / ((longest + 7) * ch), tall / (Math.max(12, Math.min(widths.length, 30)) * 1.45));
  list.style.fontSize = Math.max(usual, fits) + "px";
}

// The errors' panel at the top of the third column; presenting, over the
// code. Moved, not ordered by the style, so that Tab follows the screen.
function placeErrors() {
  const panel = byId("errors-panel"), columns = document.querySelectorAll("main > .column");
  if (!columns.length) return;
  const home = presenting() ? columns[0] : columns[2];
  if (panel.parentElement !== home) home.prepend(panel);
}

// In one column, once the line about to run is scrolled out of view, a bar at
// the foot of the window shows it and the line just run.
function showLinesBar() {
  const bar = byId("lines-bar");
  const about = document.querySelector("#source li[aria-current]"), ran = document.querySelector("#source li.ran");
  let needed = !wideLayout() && !presenting() && about;
  if (needed) {
    const panel = byId("code-panel").getBoundingClientRect(), line = about.getBoundingClientRect();
    const top = Math.max(0, byId("controls").getBoundingClientRect().bottom, panel.top);
    // To the window's foot: measured to the bar's top, a line the bar covers
    // would keep it shown back at the page's top, where the line is in view.
    const bottom = Math.min(innerHeight, panel.bottom);
    needed = line.top < top - 1 || line.bottom > bottom + 1;
  }
  bar.hidden = !needed;
  document.body.classList.toggle("with-bar", Boolean(needed));
  if (!needed) return;
  const said = item => [item.querySelector(".number").textContent, item.querySelector(".code").textContent].join(" ");
  byId("bar-about").textContent = "\u2192 " + said(about);
  byId("bar-ran").hidden = !ran;
  byId("bar-ran").textContent = ran ? "\u2713 " + said(ran) : "";
}
