// The studio's page. Every search, count and highlight is the library's, asked of the server; the page
// keeps the setup, draws the pixels and the answers, and shows the calls a script would make.
"use strict";

const TOKEN = document.body.dataset.token;
const $ = (id) => document.getElementById(id);
const studio = {
  pictures: [], searches: {}, slot: null, info: null, rgba: null, zoom: 1,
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

// A call to the server with the token; a refusal raises its message (the library's own words for a
// failed call).
async function api(path, body, raw) {
  studio.busy++;
  try {
    const options = { method: body === undefined ? "GET" : "POST", headers: { "X-Studio-Token": TOKEN } };
    if (body instanceof Blob) options.body = body;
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
  $("zoom").textContent = z + "x";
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
  renderColors(); renderExcluded();
  $("shade").value = studio.shade; $("shadevalue").textContent = studio.shade;
  $("isometric").checked = studio.isometric;
  if (!noHighlight) guarded(refreshHighlight);
  scheduleSnippets();
}

// Search parameters, built from the server's table of searches.
function buildParams() {
  const kind = $("kind").value, fields = studio.searches[kind] || {};
  const box = $("params"), old = {};
  for (const input of box.querySelectorAll("[data-name]")) old[input.dataset.name] = input.value;
  box.innerHTML = "";
  for (const [name, [low, high, initial]] of Object.entries(fields)) {
    const label = document.createElement("label");
    let input;
    if (name === "piece" || name === "other") {
      input = document.createElement("select");
      for (const p of studio.pictures) input.add(new Option(`${p.slot}: ${p.name}`, p.slot));
      const fallback = name === "piece" ? studio.pictures.filter((p) => p.kind === "piece").pop()
                                        : studio.pictures.find((p) => p.slot !== studio.slot);
      if (fallback) input.value = fallback.slot;
    } else if (name === "strict") {
      input = document.createElement("input"); input.type = "checkbox";
    } else if (name === "color" || name === "trans") {
      input = document.createElement("input");
      input.value = name === "trans" ? "-1" : (studio.colors.length ? hex(studio.colors[0]) : "#000000");
    } else {
      input = document.createElement("input"); input.type = "number";
      input.min = low; input.max = high; input.value = initial;
    }
    input.dataset.name = name; input.id = "p-" + name;
    if (old[name] !== undefined && input.type !== "checkbox" && name !== "color") input.value = old[name];
    input.addEventListener("change", scheduleSnippets);
    label.append(name + " ", input);
    box.append(label);
  }
}

function search() {
  const out = { kind: $("kind").value };
  for (const input of $("params").querySelectorAll("[data-name]")) {
    const name = input.dataset.name;
    if (input.type === "checkbox") out[name] = input.checked ? 1 : 0;
    else if (name === "color") out[name] = input.value;
    else if (name === "trans") out[name] = input.value.trim() === "-1" ? -1 : input.value;
    else out[name] = Number(input.value);
  }
  if (out.trans !== undefined && out.trans !== -1) {
    const v = parseHex(out.trans);
    out.trans = v === null ? out.trans : v;
  }
  return out;
}

async function runSearch() {
  if (studio.slot === null) throw new Error("open a picture first");
  const answer = await api("/api/search", { slot: studio.slot, setup: setup(), search: search() });
  studio.lastAnswer = answer;
  $("answer").textContent = `${answer.answer}\n${answer.time_ms} ms`;
  drawMarks(answer.marks);
  studio.snippets = answer.snippets;
  renderCode();
}

// Draws an answer on the marks canvas, in the picture's pixels (window coordinates less the slot's corner).
function drawMarks(marks) {
  const canvas = $("marks"), g = canvas.getContext("2d");
  const dx = studio.info ? studio.info.left : 0, dy = studio.info ? studio.info.top : 0;
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = "#00E0FF"; g.fillStyle = "#00E0FF"; g.lineWidth = 1;
  g.font = "10px sans-serif";
  for (const m of marks) {
    if (m.type === "point") {
      const x = m.x - dx, y = m.y - dy;
      g.fillRect(x - 4, y, 9, 1); g.fillRect(x, y - 4, 1, 9);
      if (m.label) g.fillText(m.label, x + 3, y - 3);
    } else {
      const l = m.left - dx, t = m.top - dy;
      g.strokeRect(l + 0.5, t + 0.5, m.right - m.left, m.bottom - m.top);
      if (m.label) g.fillText(m.label, l + 2, t + 11);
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
      const piece = await api("/api/cut", { slot: studio.slot, rect, name: $("piecename").value });
      await refreshState();
      $("answer").textContent = `piece ${piece.name} in slot ${piece.slot} (${piece.width} x ${piece.height})`;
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
  const picture = await api("/api/upload?name=" + encodeURIComponent(file.name), file);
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
$("zoomin").addEventListener("click", () => { studio.zoom = Math.min(32, studio.zoom * 2); applyZoom(); });
$("zoomout").addEventListener("click", () => { studio.zoom = Math.max(1, studio.zoom / 2); applyZoom(); });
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
  const saved = await api("/api/setup/save", { name: $("setupname").value, setup: whole });
  await refreshState();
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
