// Compiled by the type check only, never run: each marked line must fail to compile, so a wrong command
// name or argument key in a call to the back end is caught before the page is built.
import { call } from "../../../src/bridge/api";

export function callsTheTypeCheckRefuses(): void {
  // @ts-expect-error a name that is no command
  void call("set_clinet", { client: "110" });
  // @ts-expect-error a key the command does not read
  void call("set_client", { id: "110" });
  // @ts-expect-error a required key left out
  void call("saved_account_save", { login: "a" });
  // @ts-expect-error a value of the wrong type
  void call("set_sharpen", { value: "2" });
  // @ts-expect-error arguments for a command that takes none
  void call("app_info", { readonly: true });
  // @ts-expect-error a command with arguments called without them
  void call("auth_poll");
  // @ts-expect-error the answer is a login, not a number
  const login: Promise<number> = call("claim_game_account", { login: "a", password: "b" });
  void login;
}

export function callsTheTypeCheckTakes(): void {
  void call("app_info");
  void call("play", {});
  void call("check_update", { readonly: true });
  const status: Promise<boolean> = call("game_running");
  void status;
}
