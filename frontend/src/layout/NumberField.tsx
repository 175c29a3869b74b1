// A number field that leaves the player's typing alone: while it has the focus it shows the text as typed
// (an emptied field stays empty) and hands every change on as the number `read` makes of it; once the focus
// leaves it shows the value it was given again.
import { useState, type InputHTMLAttributes } from "react";

export interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> {
  value: number;
  // The number a typed text stands for (an empty one included).
  read: (text: string) => number;
  onValue: (value: number) => void;
}

export function NumberField({ value, read, onValue, onFocus, onBlur, ...rest }: NumberFieldProps) {
  // The text being typed; null while the field does not have the focus.
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      {...rest}
      type="number"
      value={typed ?? String(value)}
      onFocus={(e) => {
        setTyped(e.target.value);
        onFocus?.(e);
      }}
      onChange={(e) => {
        setTyped(e.target.value);
        onValue(read(e.target.value));
      }}
      onBlur={(e) => {
        setTyped(null);
        onBlur?.(e);
      }}
    />
  );
}
