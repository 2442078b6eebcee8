// Checks the reply type the bridge gives each back-end command against what
// the back end's records write (the shapes `vernaco-reply-shapes` prints), so
// a field renamed on one side and not the other fails here.
//
//   node scripts/check-reply-types.mjs reply-shapes.json
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const shapes = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

const bridgeDir = path.join(root, "src/bridge");
const files = fs
  .readdirSync(bridgeDir)
  .filter((f) => f.endsWith(".ts"))
  .map((f) => path.join(bridgeDir, f));
const config = ts.getParsedCommandLineOfConfigFile(path.join(root, "tsconfig.json"), {}, {
  ...ts.sys,
  onUnRecoverableConfigFileDiagnostic: (d) => {
    throw new Error(ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  },
});
const program = ts.createProgram(files, { ...config.options, noEmit: true });
const checker = program.getTypeChecker();

const problems = [];
const checked = new Set();
// Records met so far by name, for the shapes that refer back to them.
const records = new Map();

function describe(type) {
  return checker.typeToString(type, undefined, ts.TypeFormatFlags.NoTruncation);
}

function isLoose(type) {
  return (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) !== 0;
}

function nonNullParts(type) {
  const parts = type.isUnion() ? type.types : [type];
  return parts.filter((t) => (t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined | ts.TypeFlags.Void)) === 0);
}

function allParts(type, flag) {
  const parts = nonNullParts(type);
  return parts.length > 0 && parts.every((t) => (t.flags & flag) !== 0);
}

// Compares one TS type with one shape; `where` names the place for messages.
function compare(shape, type, where, seen) {
  if (shape === "any" || isLoose(type)) return;
  if (typeof shape === "string") {
    const flag = { string: ts.TypeFlags.StringLike, number: ts.TypeFlags.NumberLike, boolean: ts.TypeFlags.BooleanLike }[shape];
    if (flag === undefined) return;
    if (!allParts(type, flag)) problems.push(`${where}: the back end writes a ${shape}, the interface reads ${describe(type)}`);
    return;
  }
  if ("optional" in shape) return compare(shape.optional, type, where, seen);
  if ("ref" in shape) {
    const full = records.get(shape.ref);
    return full ? compare(full, type, where, seen) : undefined;
  }
  for (const part of nonNullParts(type)) {
    if (isLoose(part)) continue;
    const key = `${JSON.stringify(shape).length}:${checker.typeToString(part)}:${where}`;
    if (seen.has(key)) continue;
    seen.add(key);
    if ("array" in shape) {
      if (!checker.isArrayType(part)) {
        problems.push(`${where}: the back end writes a list, the interface reads ${describe(part)}`);
        continue;
      }
      compare(shape.array, checker.getTypeArguments(part)[0], `${where}[]`, seen);
    } else if ("tuple" in shape) {
      if (!checker.isTupleType(part)) {
        problems.push(`${where}: the back end writes a pair, the interface reads ${describe(part)}`);
        continue;
      }
      const items = checker.getTypeArguments(part);
      shape.tuple.forEach((s, i) => items[i] && compare(s, items[i], `${where}[${i}]`, seen));
    } else if ("map" in shape) {
      const value = checker.getIndexTypeOfType(part, ts.IndexKind.String);
      if (value) compare(shape.map, value, `${where}[key]`, seen);
    } else if ("record" in shape) {
      records.set(shape.record, shape);
      compareRecord(shape, part, where, seen);
    }
  }
}

function compareRecord(shape, type, where, seen) {
  if ((type.flags & ts.TypeFlags.Object) === 0) {
    problems.push(`${where}: the back end writes ${shape.record}, the interface reads ${describe(type)}`);
    return;
  }
  // A type may read fewer fields than the record has; every field it names
  // must be one the record writes.
  const props = checker.getPropertiesOfType(type);
  for (const prop of props) {
    const field = shape.fields[prop.name];
    const at = `${where}.${prop.name}`;
    if (field === undefined) {
      if (!shape.extra) problems.push(`${at}: ${shape.record} has no field "${prop.name}"`);
      continue;
    }
    const declared = prop.valueDeclaration ?? prop.declarations?.[0];
    const propType = declared ? checker.getTypeOfSymbolAtLocation(prop, declared) : checker.getTypeOfSymbol(prop);
    const optional = (prop.flags & ts.SymbolFlags.Optional) !== 0;
    if (shape.omitted.includes(prop.name) && !optional)
      problems.push(`${at}: ${shape.record} leaves "${prop.name}" out when it has none, the interface counts on it`);
    compare(field, propType, at, seen);
  }
}

// The reply type a call is read as: its type argument, the type it is cast
// to, or the type its place asks for.
function replyType(call) {
  if (call.typeArguments?.length) return checker.getTypeFromTypeNode(call.typeArguments[0]);
  let node = call;
  while (ts.isParenthesizedExpression(node.parent) || ts.isAwaitExpression(node.parent)) node = node.parent;
  if (ts.isAsExpression(node.parent)) {
    const cast = checker.getTypeFromTypeNode(node.parent.type);
    return node === call ? awaited(cast) : cast;
  }
  const wanted = checker.getContextualType(call);
  return wanted ? awaited(wanted) : checker.getAnyType();
}

function awaited(type) {
  return checker.getAwaitedType(type) ?? type;
}

function visit(node, file) {
  if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && ["invoke", "invokeCloud", "call"].includes(node.expression.text)) {
    const first = node.arguments[0];
    if (first && ts.isStringLiteralLike(first) && Object.hasOwn(shapes, first.text)) {
      const name = first.text;
      checked.add(name);
      const shape = shapes[name];
      const type = replyType(node);
      const where = `${path.relative(root, file.fileName)}: ${name}`;
      const structured = typeof shape === "object" && !("optional" in shape && typeof shape.optional === "string");
      if (structured && isLoose(type)) problems.push(`${where}: the reply is read as ${describe(type)}; give it its type`);
      else compare(shape, type, where, new Set());
    }
  }
  ts.forEachChild(node, (child) => visit(child, file));
}

for (const file of program.getSourceFiles()) {
  if (!file.fileName.startsWith(bridgeDir)) continue;
  visit(file, file);
}

const unchecked = Object.keys(shapes).filter((n) => !checked.has(n));
if (checked.size < 150) problems.push(`only ${checked.size} commands were found in the bridge`);
for (const p of problems) console.error(p);
console.log(`${checked.size} commands checked, ${unchecked.length} not called by the bridge, ${problems.length} differences`);
process.exit(problems.length ? 1 : 0);
