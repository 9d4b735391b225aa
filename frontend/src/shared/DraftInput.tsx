import { useEffect, useRef, useState, type InputHTMLAttributes } from 'react';

export interface DraftInputProps<T> extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> {
  value: T;
  // The value a text stands for; undefined leaves the value as it was.
  parse(text: string): T | undefined;
  format?(value: T): string;
  onValue(value: T): void;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// A field that keeps the text being typed ("0.", "a, ") while it stands for
// the value held, and shows the value afresh when it changes from elsewhere
// or the field is left.
export function DraftInput<T>({ value, parse, format = String, onValue, onBlur, ...rest }: DraftInputProps<T>) {
  const [text, setTextState] = useState(() => format(value));
  const typed = useRef(text);
  const setText = (next: string) => {
    typed.current = next;
    setTextState(next);
  };

  useEffect(() => {
    if (!sameJson(parse(typed.current), value)) setText(format(value));
    // Only a new value from outside replaces the text.
  }, [value]);

  return (
    <input
      {...rest}
      value={text}
      onChange={(event) => {
        const next = parse(event.target.value);
        if (next === undefined) {
          setText(format(value));
          return;
        }
        setText(event.target.value);
        onValue(next);
      }}
      onBlur={(event) => {
        setText(format(value));
        onBlur?.(event);
      }}
    />
  );
}
