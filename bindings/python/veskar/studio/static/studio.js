// The studio's page. Every search, count and highlight is the library's, asked of the server; the page
// keeps the setup, draws the pixels and the answers, and shows the calls a script would make.
"use strict";

// The token comes after '#' in the printed address: a browser never sends that part, so it stays out of
// every request line, log and Referer; it travels in the X-Studio-Token header only.
const TOKEN = new URLSearchParams(location.hash.slice(1)).get("token") || "";
const $ = (id) => document.getElementById(id);
const studio = {
  pictures: [], searches: {}, table: {}, slot: null, info: null, rgba: null, zoom: 1,
  colors: [], shade: 0, excluded: [], isometric: false, reference: [0, 0],
  lang: "python", snippets: {}, lastAnswer: null, timings: {}, busy: 0,
};
window.studio = studio;

const hex = (c) => "#" + c.toString(16).toUpperCase().padStart(6, "0");
const parseHex = (text) => {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  return m ? parseInt(m[1], 16) : null;
};

function showError(text) { $("error").textContent = text || ""; }
function showNotice(text) { $("notice").textContent = text || ""; }

// A call to the server with the token; a refusal raises its message (the library's own words for a
// failed call).
async function api(path, body, raw) {
  studio.busy++;
  try {
    const options = { method: body === undefined ? "GET" : "POST", headers: { "X-Studio-Token": TOKEN } };
    if (body instanceof Blob) { options.body = body; options.headers["Content-Type"] = "application/octet-stream"; }
    else if (body !== undefined) { options.body = JSON.stringify(body); options.headers["Content-Type"] = "application/json"; }
    const response = await fetch(path, options);
    if (!response.ok) {
      let message = response.status + " " + response.statusText;
      try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
      throw new Error(message);
    }
    return raw ? response : await response.json();
  } finally {
    studio.busy--;
  }
}

// Runs an action, showing its error on the page instead of throwing.
async function guarded(action) {
  studio.busy++;
  try { await action(); showError(""); } catch (error) { showError(error.message); } finally { studio.busy--; }
}

function setup() {
  return { colors: studio.colors.map(hex), shade: studio.shade, excluded: studio.excluded,
           isometric: studio.isometric, reference: studio.reference };
}

// State: pictures, folder files, the searches and their parameters.
async function refreshState() {
  const state = await api("/api/state");
  studio.pictures = state.pictures;
  studio.searches = state.searches;
  studio.table = state.table;
  buildKinds();
  const pictures = $("pictures");
  pictures.innerHTML = "";
  for (const p of state.pictures) {
    pictures.add(new Option(`${p.slot}: ${p.name} (${p.width} x ${p.height})`, p.slot));
  }
  if (studio.slot !== null) pictures.value = studio.slot;
  fill($("files"), state.files.pictures);
  fill($("setups"), state.files.setups);
  buildParams();
}

function fill(select, names) {
  const keep = select.value;
  select.innerHTML = "";
  for (const n of names) select.add(new Option(n, n));
  if (names.includes(keep)) select.value = keep;
}

// Shows a slot: its pixels as the library holds them, and the highlight (both asked at once).
function show(slot) {
  const started = performance.now();
  return present(api("/api/pixels?slot=" + slot, undefined, true), started, highlightRequest(slot));
}

// Opens a picture file and shows it. A PNG, BMP or GIF file is decoded by the browser while the library
// loads it (8 MB of pixels of a 1920 x 1080 picture take the browser 100-130 ms to receive, the file a
// few), then checked against the library's pixels, which replace it where the two differ (half
// transparent pixels, which the library reads opaque; a colour profile). Other files (a JPEG decoder may
// round differently) come as the library's pixels with the answer to the open.
async function openPicture(name) {
  const started = performance.now();
  if (!/\.(png|bmp|gif)$/i.test(name)) {
    const answer = api("/api/open", { name, pixels: true }, true);
    await Promise.all([present(answer, started), answer.then(refreshState)]);
  } else {
    studio.timings.steps = {};
    const decoding = api("/api/file?name=" + encodeURIComponent(name), undefined, true)
      .then((r) => r.blob())
      .then((blob) => createImageBitmap(blob))
      .catch(() => null);  // a file the browser cannot read: the library's pixels only
    const step = (what) => (value) => { studio.timings.steps[what] = Math.round(performance.now() - started); return value; };
    decoding.then(step("decoded"));
    // The library loads the file and answers with its highlight, the picture described in headers.
    const opened = await api("/api/open", { name, setup: setup() }, true);
    step("opened")();
    const picture = {};
    for (const key of ["slot", "width", "height", "left", "top"]) picture[key] = +opened.headers.get("X-" + key[0].toUpperCase() + key.slice(1));
    const [decoded, lit] = await Promise.all([decoding, highlightAnswer(opened).then(step("lit")),
                                              refreshState().then(step("state"))]);
    studio.timings.steps.answered = Math.round(performance.now() - started);
    if (decoded && decoded.width === picture.width && decoded.height === picture.height) {
      place(picture, null);
      $("picture").getContext("2d").drawImage(decoded, 0, 0);
      studio.decoded = decoded;  // kept for the test that compares it with the library's pixels
      highlightTicket++;
      drawHighlight(lit);
      studio.timings.steps.highlighted = Math.round(performance.now() - started);
      scheduleSnippets();
      checkDecoded(picture.slot);
    } else {
      await show(picture.slot);
    }
  }
  studio.timings.open = performance.now() - started;
}

// Checks the browser's decoding against the library's pixels by their Adler-32 (the server's costs it a
// few milliseconds, the page's some 15): the same, the canvas's pixels serve for the colour under the
// pointer; else the library's pixels are fetched and drawn over it. Fetching them every time cost the
// next request some 40 ms after an open.
async function checkDecoded(slot) {
  studio.busy++;
  try {
    const { adler32, width, height } = await api("/api/checksum?slot=" + slot);
    if (studio.slot !== slot || studio.rgba !== null || width !== studio.info.width || height !== studio.info.height) return;
    const data = $("picture").getContext("2d").getImageData(0, 0, width, height).data;
    studio.decodedSame = adler(data) === adler32;
    if (studio.decodedSame) studio.rgba = data;
    else await libraryPixels(slot);
  } catch (error) {
    showError(error.message);
  } finally {
    studio.busy--;
  }
}

function adler(bytes) {
  // Sums kept exact in doubles over blocks of 65536 bytes, reduced after each.
  let a = 1, b = 0;
  for (let i = 0; i < bytes.length;) {
    const end = Math.min(i + 65536, bytes.length);
    for (; i < end; i++) { a += bytes[i]; b += a; }
    a %= 65521; b %= 65521;
  }
  return b * 65536 + a;
}

// The library's pixels of the slot shown, drawn over the browser's decoding of its file.
async function libraryPixels(slot) {
  const response = await api("/api/pixels?slot=" + slot, undefined, true);
  const body = await response.arrayBuffer();
  const info = studio.info;
  if (studio.slot !== slot || +response.headers.get("X-Width") !== info.width
      || +response.headers.get("X-Height") !== info.height || studio.rgba !== null) return;  // another picture since
  studio.rgba = new Uint8ClampedArray(body);
  $("picture").getContext("2d").putImageData(new ImageData(studio.rgba, info.width, info.height), 0, 0);
}

// Draws an answer of pixels (canvas-ready RGBA, made by the server) and the highlight with it.
async function present(answer, started, highlight) {
  const step = (name) => { studio.timings.steps[name] = Math.round(performance.now() - started); };
  studio.timings.steps = {};
  const response = await answer;
  const slot = +response.headers.get("X-Slot");
  step("headers");
  // Both answers are received at once, bodies included.
  const [body, lit] = await Promise.all([response.arrayBuffer(), highlight || highlightRequest(slot)]);
  step("answered");
  const info = { slot };
  for (const key of ["width", "height", "left", "top"]) info[key] = +response.headers.get("X-" + key[0].toUpperCase() + key.slice(1));
  const data = new Uint8ClampedArray(body);
  place(info, data);
  $("picture").getContext("2d").putImageData(new ImageData(data, info.width, info.height), 0, 0);
  step("drawn");
  highlightTicket++;
  drawHighlight(lit);
  step("highlighted");
  studio.timings.show = performance.now() - started;
  scheduleSnippets();
}

// Makes a slot the one shown: the canvases its size, its corner in window coordinates (as the server read
// it with the pixels), and its RGBA pixels for the colour under the pointer (null until they arrive).
function place({ slot, width, height, left, top }, rgba) {
  studio.slot = slot;
  studio.info = { slot, width, height, left, top };
  studio.rgba = rgba;
  studio.marks = [];  // the marks of an answer belong to the picture searched
  // A bitmap holds 8 MB outside the script's heap: given back at once rather than at a collection.
  if (studio.decoded) studio.decoded.close();
  studio.decoded = null;
  for (const id of ["picture", "highlight", "areas", "marks"]) {
    const canvas = $(id);
    canvas.width = width; canvas.height = height;
  }
  $("pictures").value = slot;
  applyZoom();
  drawAreas();
}

function applyZoom() {
  const z = studio.zoom, canvas = $("picture");
  $("stage").classList.toggle("small", z < 1);
  const w = canvas.width * z, h = canvas.height * z;
  $("stage").style.width = w + "px";
  $("stage").style.height = h + "px";
  for (const id of ["picture", "highlight", "areas", "marks"]) {
    $(id).style.width = w + "px"; $(id).style.height = h + "px";
  }
  const grid = $("grid");
  grid.style.display = z >= 8 ? "block" : "none";
  grid.style.width = w + "px"; grid.style.height = h + "px";
  grid.style.backgroundSize = `${z}px ${z}px`;
  $("zoom").textContent = z >= 1 ? z + "x" : Math.round(z * 100) + "%";
  drawMarks(studio.marks || []);
}

// The pixels the list and shade match, as the library's KeepColor finds them, and their count: one byte
// a pixel for the rows from the first match to the last one.
function highlightRequest(slot) {
  return api("/api/highlight", { slot, setup: setup() }, true).then(highlightAnswer);
}

async function highlightAnswer(response) {
  return { count: +response.headers.get("X-Count"), row: +response.headers.get("X-Row"),
           mask: new Uint8Array(await response.arrayBuffer()) };
}

let highlightTicket = 0;
async function refreshHighlight() {
  if (studio.slot === null) return;
  const started = performance.now(), ticket = ++highlightTicket;
  const answer = await highlightRequest(studio.slot);
  // A slider moved quickly asks many times: only the latest answer is drawn.
  if (ticket !== highlightTicket) return;
  const answered = performance.now();
  drawHighlight(answer);
  studio.timings.highlight = performance.now() - started;
  studio.timings.highlightSteps = { answered: Math.round(answered - started), drawn: Math.round(studio.timings.highlight) };
}

// One byte per pixel, 1 where the library's KeepColor keeps it, for the rows that hold a match: only
// those rows are drawn (a few, for a list of colours picked on a screen).
function drawHighlight({ count, row, mask }) {
  const canvas = $("highlight"), w = canvas.width, g = canvas.getContext("2d");
  g.clearRect(0, 0, w, canvas.height);
  const rows = mask.length / w;
  if (rows > 0 && Number.isInteger(rows) && row + rows <= canvas.height) {
    const image = new ImageData(w, rows);
    const out = new Uint32Array(image.data.buffer);
    // Little-endian RGBA words: 0xAABBGGRR, an opaque magenta (the canvas is half transparent: opaque
    // pixels draw without premultiplying).
    for (let i = 0; i < mask.length; i++) if (mask[i]) out[i] = 0xFFFF00FF;
    g.putImageData(image, 0, row);
  }
  $("count").textContent = `${count} pixels match`;
  studio.count = count;
}

// Colours, areas and reference point.
function renderColors() {
  const list = $("colors");
  list.innerHTML = "";
  studio.colors.forEach((c, i) => {
    const li = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = "swatch"; swatch.style.background = hex(c);
    const input = document.createElement("input");
    input.value = hex(c);
    input.addEventListener("change", () => {
      const v = parseHex(input.value);
      if (v === null) { showError(`${input.value} is not a colour written #RRGGBB`); input.value = hex(c); return; }
      studio.colors[i] = v; setupChanged();
    });
    const remove = document.createElement("button");
    remove.textContent = "\u00d7"; remove.title = "remove";
    remove.addEventListener("click", () => { studio.colors.splice(i, 1); setupChanged(); });
    li.append(swatch, input, remove);
    list.append(li);
  });
}

function renderExcluded() {
  const list = $("excluded");
  list.innerHTML = "";
  studio.excluded.forEach((r, i) => {
    const li = document.createElement("li");
    li.textContent = `excluded ${r.join(", ")} `;
    const remove = document.createElement("button");
    remove.textContent = "\u00d7";
    remove.addEventListener("click", () => { studio.excluded.splice(i, 1); setupChanged(); });
    li.append(remove);
    list.append(li);
  });
  $("reference").textContent = `reference ${studio.reference[0]}, ${studio.reference[1]}`;
  drawAreas();
}

// The excluded areas (hatched) and the reference point (a small yellow cross), in the picture's pixels.
function drawAreas() {
  const canvas = $("areas"), g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!studio.info) return;
  const dx = studio.info.left, dy = studio.info.top;
  g.fillStyle = "rgba(255, 255, 255, 0.25)"; g.strokeStyle = "#FFFFFF"; g.lineWidth = 1;
  for (const [l, t, r, b] of studio.excluded) {
    g.fillRect(l - dx, t - dy, r - l + 1, b - t + 1);
    g.strokeRect(l - dx + 0.5, t - dy + 0.5, r - l, b - t);
  }
  const [x, y] = [studio.reference[0] - dx, studio.reference[1] - dy];
  g.fillStyle = "#FFE000";
  g.fillRect(x - 3, y, 7, 1); g.fillRect(x, y - 3, 1, 7);
}

function setupChanged(noHighlight) {
  renderColors(); renderExcluded(); showHint();
  $("shade").value = studio.shade; $("shadevalue").textContent = studio.shade;
  $("isometric").checked = studio.isometric;
  if (!noHighlight) guarded(refreshHighlight);
  scheduleSnippets();
}

// The searches and their fields, built from the server's table of searches (the same table that checks
// and runs them and writes their snippets).
function buildKinds() {
  const select = $("kind"), keep = select.value || "spot";
  if (select.options.length === Object.keys(studio.table).length) return;
  select.innerHTML = "";
  for (const [kind, entry] of Object.entries(studio.table)) select.add(new Option(entry.label, kind));
  select.value = keep in studio.table ? keep : Object.keys(studio.table)[0];
}

function buildParams() {
  const kind = $("kind").value, entry = studio.table[kind] || { params: [] };
  const box = $("params"), old = {};
  for (const input of box.querySelectorAll("[data-name]")) old[input.dataset.name] = input.value;
  box.innerHTML = "";
  for (const param of entry.params) {
    const { name, kind: type, low, high } = param;
    const label = document.createElement("label");
    let input;
    if (type === "slot") {
      input = document.createElement("select");
      for (const p of studio.pictures) input.add(new Option(`${p.slot}: ${p.name}`, p.slot));
      const fallback = name === "piece" ? studio.pictures.filter((p) => p.kind === "piece").pop()
                                        : studio.pictures.find((p) => p.slot !== studio.slot);
      if (fallback) input.value = fallback.slot;
    } else if (type === "flag") {
      input = document.createElement("input"); input.type = "checkbox";
    } else if (type === "color" || type === "trans") {
      input = document.createElement("input");
      input.placeholder = type === "trans" ? "#RRGGBB or -1" : "#RRGGBB";
      input.value = type === "trans" ? "-1" : (studio.colors.length ? hex(studio.colors[0]) : "#000000");
    } else {
      input = document.createElement("input"); input.type = "number";
      input.min = low; input.max = high; input.value = param.default;
    }
    input.dataset.name = name; input.dataset.type = type; input.id = "p-" + name;
    if (old[name] !== undefined && input.type !== "checkbox" && type !== "color") input.value = old[name];
    input.addEventListener("change", scheduleSnippets);
    label.append(param.label + " ", input);
    box.append(label);
  }
  showHint();
}

// A search that reads the colour list finds nothing while the list is empty: say so before it is run.
function showHint() {
  const entry = studio.table[$("kind").value];
  $("hint").textContent = entry && entry.colors && !studio.colors.length
    ? "This search looks for the colours of the list: click the picture to add one." : "";
}

function search() {
  const out = { kind: $("kind").value };
  for (const input of $("params").querySelectorAll("[data-name]")) {
    const name = input.dataset.name, type = input.dataset.type;
    if (input.type === "checkbox") out[name] = input.checked ? 1 : 0;
    else if (type === "color") out[name] = input.value;
    else if (type === "trans") {
      const v = parseHex(input.value);
      out[name] = input.value.trim() === "-1" ? -1 : (v === null ? input.value : v);
    } else out[name] = Number(input.value);
  }
  return out;
}

// Clears the answer shown: its text, table, marks and the snippet it came with.
function clearAnswer() {
  studio.lastAnswer = null;
  studio.marks = [];
  $("answer").textContent = "";
  $("rows").tHead.innerHTML = ""; $("rows").tBodies[0].innerHTML = "";
  $("searcherror").textContent = "";
  drawMarks([]);
  studio.snippets = {};
  renderCode();
}

async function runSearch() {
  clearAnswer();
  try {
    if (studio.slot === null) throw new Error("open a picture first");
    const answer = await api("/api/search", { slot: studio.slot, setup: setup(), search: search() });
    studio.lastAnswer = answer;
    showResults(answer);
    studio.snippets = answer.snippets;
    renderCode();
    if (answer.rows.length) centre(0, true);
  } catch (error) {
    $("searcherror").textContent = error.message;
  }
}

// The results panel: how many were found, then one row per match; a click on a row centres it.
const MEASURE = { point: "", spot: "pixels", piece: "misses / size", rect: "pixels" };
function showResults(answer) {
  const entry = studio.table[answer.kind || $("kind").value] || {};
  const n = answer.count, rows = answer.rows;
  const what = entry.draw === "count" ? `${n} pixels of the colour` : `${n} found`;
  $("answer").textContent = `${what} \u2014 ${answer.time_ms} ms \u2014 ${answer.answer.length > 160 ? answer.answer.slice(0, 160) + "\u2026" : answer.answer}`;
  const head = $("rows").tHead, body = $("rows").tBodies[0];
  head.innerHTML = ""; body.innerHTML = "";
  if (rows.length) {
    const tr = head.insertRow();
    for (const title of ["#", "x, y", "rectangle", "size", "measure", "picture"]) {
      const th = document.createElement("th"); th.textContent = title; tr.append(th);
    }
  }
  rows.forEach((r, i) => {
    const tr = body.insertRow();
    const cells = [i + 1, `${r.x}, ${r.y}`, `${r.left}, ${r.top}, ${r.right}, ${r.bottom}`,
                   `${r.right - r.left + 1} x ${r.bottom - r.top + 1}`, r.measure, r.picture];
    for (const c of cells) tr.insertCell().textContent = c;
    tr.addEventListener("click", () => centre(i, true));
  });
  studio.marks = answer.marks;
  drawMarks(answer.marks);
}

// Scrolls the picture so that match I is in the middle of the view, and flashes it.
function centre(i, flash) {
  const answer = studio.lastAnswer;
  if (!answer || !answer.rows[i] || !studio.info) return;
  const r = answer.rows[i], z = studio.zoom, view = $("viewport");
  const dx = studio.info.left, dy = studio.info.top;
  const cx = ((r.left + r.right + 1) / 2 - dx) * z, cy = ((r.top + r.bottom + 1) / 2 - dy) * z;
  view.scrollLeft = cx - view.clientWidth / 2;
  view.scrollTop = cy - view.clientHeight / 2;
  for (const row of $("rows").tBodies[0].rows) row.classList.toggle("on", row.sectionRowIndex === i);
  studio.centred = i;
  if (!flash) return;
  const old = $("flash");
  if (old) old.remove();
  const box = document.createElement("div");
  box.id = "flash";
  const pad = 6;
  Object.assign(box.style, { left: (r.left - dx) * z - pad + "px", top: (r.top - dy) * z - pad + "px",
    width: (r.right - r.left + 1) * z + 2 * pad + "px", height: (r.bottom - r.top + 1) * z + 2 * pad + "px" });
  $("stage").append(box);
  setTimeout(() => box.remove(), 1500);
}

// Draws an answer on the marks canvas, in the picture's pixels (window coordinates less the slot's
// corner): outlines at least about 2 screen pixels wide at every zoom; the numbers in a layer of their
// own at screen size, each only where it overlaps no number drawn before it.
function drawMarks(marks) {
  const canvas = $("marks"), g = canvas.getContext("2d");
  const dx = studio.info ? studio.info.left : 0, dy = studio.info ? studio.info.top : 0;
  const z = studio.zoom, line = z >= 1 ? 1 : Math.ceil(2 / z);
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = "#00E0FF"; g.fillStyle = "#00E0FF"; g.lineWidth = line;
  const labels = $("labels");
  labels.innerHTML = "";
  const placed = [];
  const label = (text, x, y) => {
    const box = [x * z, y * z - 14, x * z + 8 + 7 * text.length, y * z];
    if (placed.length >= 400 || placed.some((b) => box[0] < b[2] && b[0] < box[2] && box[1] < b[3] && b[1] < box[3])) return;
    placed.push(box);
    const span = document.createElement("span");
    span.textContent = text;
    span.style.left = box[0] + "px"; span.style.top = box[1] + "px";
    labels.append(span);
  };
  for (const m of marks) {
    if (m.type === "point") {
      const x = m.x - dx, y = m.y - dy, arm = Math.max(4, Math.ceil(6 / z));
      g.fillRect(x - arm, y, 2 * arm + 1, line); g.fillRect(x, y - arm, line, 2 * arm + 1);
      if (m.label) label(m.label, x + 2, y - 2);
    } else {
      const l = m.left - dx, t = m.top - dy;
      const half = line / 2;
      g.strokeRect(l + half, t + half, m.right - m.left + 1 - line, m.bottom - m.top + 1 - line);
      if (m.label) label(m.label, l, t);
    }
  }
}

let snippetTimer = null;
function scheduleSnippets() {
  clearTimeout(snippetTimer);
  studio.snippetsPending = true;
  snippetTimer = setTimeout(() => guarded(async () => {
    if (studio.slot === null) return;
    studio.snippets = await api("/api/snippets", { slot: studio.slot, setup: setup(), search: search() });
    renderCode();
  }).then(() => { studio.snippetsPending = false; }), 120);
}

function renderCode() { $("code").textContent = studio.snippets[studio.lang] || ""; }

// Pointer: the spy line, clicks and drags on the picture.
function pointAt(event) {
  const rect = $("picture").getBoundingClientRect();
  const x = Math.floor((event.clientX - rect.left) / studio.zoom);
  const y = Math.floor((event.clientY - rect.top) / studio.zoom);
  return [Math.max(0, Math.min($("picture").width - 1, x)), Math.max(0, Math.min($("picture").height - 1, y))];
}

function colorAt([x, y]) {
  const canvas = $("picture");
  // Until the library's pixels arrive, the browser's decoding of the same file.
  const d = studio.rgba || canvas.getContext("2d").getImageData(x, y, 1, 1).data;
  const i = studio.rgba ? (y * canvas.width + x) * 4 : 0;
  return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
}

let dragStart = null;
function windowPoint([x, y]) { return [x + studio.info.left, y + studio.info.top]; }

$("picture").addEventListener("mousemove", (event) => {
  if (studio.slot === null) return;
  const p = pointAt(event), [wx, wy] = windowPoint(p);
  $("spy").textContent = `${wx}, ${wy} ${hex(colorAt(p))}`;
  if (dragStart) {
    const l = Math.min(dragStart[0], p[0]), t = Math.min(dragStart[1], p[1]);
    const r = Math.max(dragStart[0], p[0]), b = Math.max(dragStart[1], p[1]);
    Object.assign($("drag").style, { display: "block", left: l * studio.zoom + "px", top: t * studio.zoom + "px",
      width: (r - l + 1) * studio.zoom + "px", height: (b - t + 1) * studio.zoom + "px" });
  }
});
$("picture").addEventListener("mousedown", (event) => {
  if (event.button === 0 && studio.slot !== null) { dragStart = pointAt(event); event.preventDefault(); }
});
$("picture").addEventListener("mouseup", (event) => {
  if (!dragStart) return;
  const start = dragStart, end = pointAt(event);
  dragStart = null;
  $("drag").style.display = "none";
  const [a, b] = [windowPoint(start), windowPoint(end)];
  if (Math.abs(end[0] - start[0]) < 2 && Math.abs(end[1] - start[1]) < 2) {
    if (event.altKey) studio.reference = a;
    else if (!studio.colors.includes(colorAt(start))) studio.colors.push(colorAt(start));
    setupChanged(event.altKey);
    return;
  }
  const rect = [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
  if (event.shiftKey) {
    guarded(async () => {
      const piece = await api("/api/cut", { slot: studio.slot, rect, name: $("piecename").value,
                                            overwrite: $("overwrite").checked });
      await refreshState();
      showNotice(`piece ${piece.name} in slot ${piece.slot} (${piece.width} x ${piece.height})`
                 + (piece.name !== piece.asked ? `: ${piece.asked} was taken` : ""));
    });
  } else {
    studio.excluded.push(rect);
    setupChanged(true);
  }
});

// Controls.
$("pictures").addEventListener("change", () => guarded(() => show(+$("pictures").value)));
$("open").addEventListener("click", () => guarded(async () => {
  await openPicture($("files").value);
}));
$("upload").addEventListener("change", () => guarded(async () => {
  const file = $("upload").files[0];
  if (!file) return;
  const picture = await api("/api/upload?name=" + encodeURIComponent(file.name)
                            + ($("overwrite").checked ? "&overwrite=1" : ""), file);
  showNotice(picture.name !== picture.asked ? `saved as ${picture.name}: ${picture.asked} was taken` : "");
  await refreshState();
  await show(picture.slot);
}));
async function capture() {
  const picture = await api("/api/capture", {});
  await refreshState();
  await show(picture.slot);
}
$("capture").addEventListener("click", () => guarded(capture));
let captureTimer = null;
$("interval").addEventListener("change", () => {
  clearInterval(captureTimer);
  const seconds = Number($("interval").value);
  if (seconds > 0) captureTimer = setInterval(() => { if (!studio.busy) guarded(capture); }, seconds * 1000);
});
// Zoom in powers of two from 1/16 to 32, or to the size that shows the whole picture in the view.
function setZoom(z) {
  const view = $("viewport"), cx = view.scrollLeft + view.clientWidth / 2, cy = view.scrollTop + view.clientHeight / 2;
  const ratio = z / studio.zoom;
  studio.zoom = z;
  applyZoom();
  view.scrollLeft = cx * ratio - view.clientWidth / 2;
  view.scrollTop = cy * ratio - view.clientHeight / 2;
}
function fitZoom() {
  if (!studio.info) return;
  const view = $("viewport");
  setZoom(Math.min(32, view.clientWidth / studio.info.width, view.clientHeight / studio.info.height));
}
const power = (z) => Math.pow(2, Math.round(Math.log2(z)));
$("zoomin").addEventListener("click", () => setZoom(Math.min(32, power(studio.zoom) <= studio.zoom ? power(studio.zoom) * 2 : power(studio.zoom))));
$("zoomout").addEventListener("click", () => setZoom(Math.max(1 / 16, power(studio.zoom) >= studio.zoom ? power(studio.zoom) / 2 : power(studio.zoom))));
$("zoomfit").addEventListener("click", fitZoom);
$("zoom1").addEventListener("click", () => setZoom(1));
$("addcolor").addEventListener("click", () => {
  const v = parseHex($("newcolor").value);
  if (v === null) { showError(`${$("newcolor").value} is not a colour written #RRGGBB`); return; }
  studio.colors.push(v); $("newcolor").value = ""; setupChanged();
});
$("shade").addEventListener("input", () => { studio.shade = +$("shade").value; setupChanged(); });
$("isometric").addEventListener("change", () => { studio.isometric = $("isometric").checked; setupChanged(true); });
$("kind").addEventListener("change", () => { buildParams(); scheduleSnippets(); });
$("run").addEventListener("click", () => guarded(runSearch));
for (const tab of document.querySelectorAll(".tabs [data-lang]")) {
  tab.addEventListener("click", () => {
    studio.lang = tab.dataset.lang;
    for (const t of document.querySelectorAll(".tabs [data-lang]")) t.classList.toggle("on", t === tab);
    renderCode();
  });
}
$("copy").addEventListener("click", () => navigator.clipboard && navigator.clipboard.writeText($("code").textContent));
$("savesetup").addEventListener("click", () => guarded(async () => {
  const params = search(), whole = Object.assign(setup(), { picture: studio.slot, search: params });
  if (params.piece !== undefined) whole.piece = params.piece;
  if (params.other !== undefined) whole.other = params.other;
  const saved = await api("/api/setup/save", { name: $("setupname").value, setup: whole,
                                               overwrite: $("overwrite").checked });
  await refreshState();
  showNotice(`setup saved as ${saved.name}` + (saved.name !== saved.asked ? `: ${saved.asked} was taken` : ""));
  $("setups").value = saved.name;
}));
$("loadsetup").addEventListener("click", () => guarded(async () => {
  const loaded = await api("/api/setup/load", { name: $("setups").value });
  Object.assign(studio, { colors: loaded.colors.map(parseHex), shade: loaded.shade, excluded: loaded.excluded,
                          isometric: loaded.isometric, reference: loaded.reference });
  await refreshState();
  if (loaded.search) {
    $("kind").value = loaded.search.kind;
    buildParams();
    for (const [name, value] of Object.entries(loaded.search)) {
      const input = $("p-" + name);
      if (!input) continue;
      if (input.type === "checkbox") input.checked = !!value;
      else if (name === "color" || (name === "trans" && value !== -1)) input.value = hex(value);
      else input.value = value;
    }
    if (loaded.piece !== undefined && $("p-piece")) $("p-piece").value = loaded.piece;
    if (loaded.other !== undefined && $("p-other")) $("p-other").value = loaded.other;
  }
  setupChanged(true);
  if (loaded.picture !== undefined) await show(loaded.picture);
  else await refreshHighlight();
}));

guarded(async () => {
  await refreshState();
  setupChanged(true);
  if (studio.pictures.length) await show(studio.pictures[0].slot);
}).then(() => { studio.ready = true; });
