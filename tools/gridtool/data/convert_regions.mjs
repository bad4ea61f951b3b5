// Converts the sample world's regions from the npm packages that ship them
// (TopoJSON) into sample_regions.geojson beside this script: one Feature per
// region, in bit order, with a "name" property, the coordinates simplified
// and rounded so that the file stays small.  Run once by hand, never by the
// build or the tests (see README.md in this folder):
//
//   cd "$(mktemp -d)" && npm init -y >/dev/null &&
//   npm install world-atlas@2.0.2 us-atlas@3.0.1 topojson-client@3.1.0 topojson-simplify@3.0.3 &&
//   node /path/to/tools/gridtool/data/convert_regions.mjs
//
// The packages are resolved from the current directory.
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const require = createRequire(path.join(process.cwd(), "/"));
const topojson = require("topojson-client");
const simplify = require("topojson-simplify");

// The regions by bit: [name in the sample world, source, name in the source].
const kRegions = [
  ["Portugal", "world", "Portugal"],
  ["Spain", "world", "Spain"],
  ["France", "world", "France"],
  ["Belgium", "world", "Belgium"],
  ["Netherlands", "world", "Netherlands"],
  ["Germany", "world", "Germany"],
  ["Switzerland", "world", "Switzerland"],
  ["Austria", "world", "Austria"],
  ["Italy", "world", "Italy"],
  ["Denmark", "world", "Denmark"],
  ["Norway", "world", "Norway"],
  ["Sweden", "world", "Sweden"],
  ["Finland", "world", "Finland"],
  ["Poland", "world", "Poland"],
  ["Czech Republic", "world", "Czechia"],
  ["Ireland", "world", "Ireland"],
  ["United Kingdom", "world", "United Kingdom"],
  ["Greece", "world", "Greece"],
  ["Washington", "states", "Washington"],
  ["Oregon", "states", "Oregon"],
  ["California", "states", "California"],
  ["Nevada", "states", "Nevada"],
  ["Arizona", "states", "Arizona"],
  ["Texas", "states", "Texas"],
  ["Florida", "states", "Florida"],
  ["New York", "states", "New York"],
  ["Illinois", "states", "Illinois"],
  // No package of the registry ships Canada's provinces: bit 27 is a state
  // beside Ontario instead.
  ["Michigan", "states", "Michigan"],
  ["Japan", "world", "Japan"],
  ["South Korea", "world", "South Korea"],
  ["New Zealand", "world", "New Zealand"],
  ["South Africa", "world", "South Africa"],
];

// Simplification: points whose triangle is smaller than kMinWeight square
// degrees go, and rings (islands) smaller than kMinArea square degrees
// with them; coordinates are rounded to kDigits decimals (about 100 m).
const kMinWeight = 1e-4;
const kMinArea = 2e-3;
const kDigits = 3;

function Simplified(file, object) {
  let topology = require(file);
  topology = simplify.presimplify(topology);
  topology = simplify.simplify(topology, kMinWeight);
  topology = simplify.filter(topology, simplify.filterWeight(topology, kMinArea));
  const byName = new Map();
  for (const geometry of topology.objects[object].geometries)
    byName.set(geometry.properties.name, topojson.feature(topology, geometry).geometry);
  return byName;
}

const sources = {
  world: Simplified("world-atlas/countries-50m.json", "countries"),
  states: Simplified("us-atlas/states-10m.json", "states"),
};

const factor = 10 ** kDigits;
const round = (v) => Math.round(v * factor) / factor;

// Twice the ring's signed area.
function Area(ring) {
  let a = 0;
  for (let i = 0; i + 1 < ring.length; ++i) a += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  return a;
}

// A ring rounded, without repeated points; null when it collapses.
function Ring(ring) {
  const out = [];
  for (const [x, y] of ring) {
    const p = [round(x), round(y)];
    const last = out[out.length - 1];
    if (!last || last[0] !== p[0] || last[1] !== p[1]) out.push(p);
  }
  if (out.length < 4 || Area(out) === 0) return null;
  return out;
}

function Polygons(geometry) {
  const polygons = geometry.type === "Polygon" ? [geometry.coordinates] : geometry.coordinates;
  const out = [];
  for (const polygon of polygons) {
    const shell = Ring(polygon[0]);
    if (!shell) continue;
    out.push([shell, ...polygon.slice(1).map(Ring).filter((r) => r)]);
  }
  return out;
}

const lines = [];
for (const [name, source, sourceName] of kRegions) {
  const geometry = sources[source].get(sourceName);
  if (!geometry) throw new Error(`no ${sourceName} in ${source}`);
  const polygons = Polygons(geometry);
  if (!polygons.length) throw new Error(`${sourceName} vanished in the simplification`);
  lines.push(
    JSON.stringify({ type: "Feature", properties: { name }, geometry: { type: "MultiPolygon", coordinates: polygons } }),
  );
}
const text = `{"type":"FeatureCollection","features":[\n${lines.join(",\n")}\n]}\n`;
const out = path.join(path.dirname(fileURLToPath(import.meta.url)), "sample_regions.geojson");
writeFileSync(out, text);
console.log(`${out}: ${kRegions.length} regions, ${text.length} bytes`);
