// Holds the page bridge to the contract the back end writes out from its command table: the `Commands`
// map's names, argument keys, answer forms and modes, the answer records' keys with their value forms, and
// what every `api` method sends.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import ts from "typescript";
import { beforeAll, describe, expect, it } from "vitest";
import { api } from "../../../src/bridge/api";
import { installFakeShell } from "../fakeShell";

type Form = string | { nullable: Form } | { list: Form } | { map: Form } | { record: string };

interface ContractArg {
  key: string;
  type: string;
  optional: boolean;
}

interface ContractCommand {
  name: string;
  mode: "async" | "short";
  args: ContractArg[];
  result: Form;
}

interface ContractField {
  key: string;
  form: Form;
}

interface Contract {
  commands: ContractCommand[];
  records: Record<string, ContractField[]>;
}

const frontend = path.resolve(__dirname, "../../..");
const repo = path.dirname(frontend);

// The back end's dump program writes the contract afresh, so this check never depends on the order in
// which the suites run; the C++ build comes first.
function loadContract(): Contract {
  const program = process.env.VY_PAGE_CONTRACT_DUMP ?? path.join(repo, "build/tests/page_contract_dump");
  const file = process.env.VY_PAGE_CONTRACT ?? path.join(repo, "build/page-contract.json");
  if (!existsSync(program)) {
    throw new Error(`no contract dump program at ${program}: build the back end first (cmake --build build)`);
  }
  execFileSync(program, [file]);
  return JSON.parse(readFileSync(file, "utf8")) as Contract;
}

// The bridge's own types, read with the compiler the type check uses.
function bridgeTypes() {
  const commandsFile = path.join(frontend, "src/bridge/commands.ts");
  const program = ts.createProgram([commandsFile], {
    strict: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    noEmit: true,
    skipLibCheck: true,
    types: [],
  });
  const checker = program.getTypeChecker();
  const exportsOf = (file: string) => {
    const source = program.getSourceFile(file);
    if (!source) throw new Error(`${file} is not part of the program`);
    const module = checker.getSymbolAtLocation(source);
    if (!module) throw new Error(`${file} is no module`);
    return new Map(checker.getExportsOfModule(module).map((s) => [s.name, s]));
  };
  const commands = exportsOf(commandsFile).get("Commands");
  if (!commands) throw new Error("commands.ts exports no Commands");
  return {
    checker,
    commands: checker.getDeclaredTypeOfSymbol(commands),
    records: exportsOf(path.join(frontend, "src/bridge/records.ts")),
  };
}

describe("the page bridge against the back end's contract", () => {
  let contract: Contract;
  let types: ReturnType<typeof bridgeTypes>;
  beforeAll(() => {
    contract = loadContract();
    types = bridgeTypes();
  }, 60_000);

  const byName = () => new Map(contract.commands.map((c) => [c.name, c]));

  function propertyType(of: ts.Type, name: string): ts.Type {
    const symbol = of.getProperty(name);
    if (!symbol) throw new Error(`no property ${name}`);
    return types.checker.getTypeOfSymbol(symbol);
  }

  // A key the back end always writes may still be declared optional ("?"): its `undefined` says nothing.
  function written(t: ts.Type): ts.Type {
    if (!t.isUnion() || !t.types.some((m) => m.flags & ts.TypeFlags.Undefined)) return t;
    const rest = t.types.filter((m) => !(m.flags & ts.TypeFlags.Undefined));
    // The checker builds unions but does not declare that method.
    const checker = types.checker as unknown as { getUnionType(of: ts.Type[]): ts.Type };
    return rest.length === 1 ? rest[0] : checker.getUnionType(rest);
  }

  // The contract's name for a TypeScript type, as far as the contract tells types apart.
  function formOf(t: ts.Type): string {
    const { checker } = types;
    // A record's type parameter (SiteResponse<T = unknown>) stands for whatever the page reads there.
    if (t.flags & (ts.TypeFlags.Unknown | ts.TypeFlags.Any | ts.TypeFlags.TypeParameter)) return "json";
    if (t.flags & ts.TypeFlags.Null) return "null";
    if (t.flags & ts.TypeFlags.BooleanLike) return "boolean";
    if (t.flags & ts.TypeFlags.NumberLike) return "number";
    if (t.flags & ts.TypeFlags.StringLike) return "string";
    if (t.isUnion()) {
      const forms = new Set(t.types.map(formOf));
      return forms.size === 1 ? [...forms][0] : [...forms].sort().join(" | ");
    }
    if (checker.isTupleType(t)) return `[${checker.getTypeArguments(t as ts.TypeReference).map(formOf).join(", ")}]`;
    if (checker.isArrayType(t)) return `${formOf(checker.getTypeArguments(t as ts.TypeReference)[0])}[]`;
    return (t.aliasSymbol ?? t.getSymbol())?.name ?? checker.typeToString(t);
  }

  function expectForm(form: Form, declared: ts.Type, where: string) {
    const { checker } = types;
    const t = written(declared);
    if (typeof form === "string") {
      const expected = form === "integer" ? "number" : form;
      expect(formOf(t), where).toBe(expected);
      return;
    }
    if ("nullable" in form) {
      expect(t.isUnion() && t.types.some((m) => m.flags & ts.TypeFlags.Null), `${where} may be null`).toBe(true);
      expectForm(form.nullable, checker.getNonNullableType(t), where);
    } else if ("list" in form) {
      expect(checker.isArrayType(t), `${where} is a list`).toBe(true);
      expectForm(form.list, checker.getTypeArguments(t as ts.TypeReference)[0], `${where}[]`);
    } else if ("map" in form) {
      const values = checker.getIndexInfoOfType(t, ts.IndexKind.String);
      expect(values, `${where} is a map`).toBeDefined();
      expectForm(form.map, values!.type, `${where}{}`);
    } else {
      expect(formOf(t), where).toBe(form.record);
    }
  }

  it("names every command of the back end once, and no other", () => {
    const names = types.commands.getProperties().map((p) => p.name);
    expect([...names].sort()).toEqual(contract.commands.map((c) => c.name).sort());
  });

  it("gives every command exactly the argument keys it reads, optional where the back end lets them go", () => {
    const argForms: Record<string, string> = {
      string: "string",
      boolean: "boolean",
      integer: "number",
      number: "number",
      "string[]": "string[]",
      "[string, string][]": "[string, string][]",
      json: "json",
      LauncherConfig: "LauncherConfig",
    };
    for (const command of contract.commands) {
      const args = propertyType(types.checker.getTypeOfSymbol(types.commands.getProperty(command.name)!), "args");
      const declared = args.getProperties();
      expect(declared.map((p) => p.name).sort(), command.name).toEqual(command.args.map((a) => a.key).sort());
      for (const arg of command.args) {
        const symbol = args.getProperty(arg.key)!;
        const where = `${command.name}.${arg.key}`;
        expect((symbol.flags & ts.SymbolFlags.Optional) !== 0, `${where} optional`).toBe(arg.optional);
        const declaredType = types.checker.getTypeOfSymbol(symbol);
        const value = declaredType.flags & ts.TypeFlags.Unknown ? declaredType : types.checker.getNonNullableType(declaredType);
        expect(formOf(value), where).toBe(argForms[arg.type]);
      }
    }
  });

  it("expects every answer in the form the back end writes it", () => {
    for (const command of contract.commands) {
      const entry = types.checker.getTypeOfSymbol(types.commands.getProperty(command.name)!);
      expectForm(command.result, propertyType(entry, "result"), command.name);
    }
  });

  it("runs every command in the mode the back end runs it", () => {
    for (const command of contract.commands) {
      const entry = types.checker.getTypeOfSymbol(types.commands.getProperty(command.name)!);
      const mode = propertyType(entry, "mode");
      expect(mode.isStringLiteral() ? mode.value : types.checker.typeToString(mode), command.name).toBe(command.mode);
    }
  });

  it("reads every answer record with exactly the keys the back end writes, each value in its written form", () => {
    for (const [name, fields] of Object.entries(contract.records)) {
      const symbol = types.records.get(name);
      expect(symbol, `records.ts has ${name}`).toBeDefined();
      const record = types.checker.getDeclaredTypeOfSymbol(symbol!);
      const declared = record.getProperties().map((p) => p.name);
      expect(declared.sort(), name).toEqual(fields.map((f) => f.key).sort());
      for (const field of fields) expectForm(field.form, propertyType(record, field.key), `${name}.${field.key}`);
    }
  });

  it("sends from every api method a command of the contract with its keys, for all but the notification", async () => {
    const commands = byName();
    const shell = installFakeShell();
    const methods = api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    const used = new Set<string>();
    for (const [method, run] of Object.entries(methods)) {
      const markers = Array.from({ length: Math.max(run.length, 2) }, (_, i) => `${method}-${i}`);
      shell.calls.length = 0;
      await run(...markers);
      expect(shell.calls, method).toHaveLength(1);
      const { cmd, args } = shell.calls[0];
      const command = commands.get(cmd);
      expect(command, `${method} sends ${cmd}`).toBeDefined();
      used.add(cmd);
      const keys = command!.args.map((a) => a.key);
      for (const key of Object.keys(args)) expect(keys, `${method} sends ${key}`).toContain(key);
      for (const arg of command!.args.filter((a) => !a.optional)) {
        expect(Object.keys(args), `${method} sends ${arg.key}`).toContain(arg.key);
      }
      // A method of one parameter for a command of one key hands the value on under that key.
      if (run.length === 1 && keys.length === 1) expect(args[keys[0]], method).toBe(markers[0]);
    }
    const unused = contract.commands.map((c) => c.name).filter((n) => !used.has(n));
    expect(unused).toEqual(["send_native_notification"]);
  });
});
