import { ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export interface SelectOption {
  value: string;
  label: string;
}

export interface CustomSelectProps {
  value: string;
  onChange(value: string): void;
  options: SelectOption[];
  placeholder?: string;
  className?: string;
  disabled?: boolean;
}

// A drop-down drawn in the page's own look, worked by mouse or keyboard.
export function CustomSelect({ value, onChange, options, placeholder = 'Select...', className = '', disabled = false }: CustomSelectProps) {
  const [open, setOpen] = useState(false);
  const [focused, setFocused] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const chosen = options.findIndex((option) => option.value === value);

  const close = () => {
    setOpen(false);
    setFocused(-1);
  };

  const choose = (option: SelectOption) => {
    onChange(option.value);
    close();
  };

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) close();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  useEffect(() => {
    if (focused < 0) return;
    const item = list.current?.children[focused] as HTMLElement | undefined;
    item?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [focused]);

  const toggle = () => {
    if (disabled) return;
    if (open) close();
    else {
      setOpen(true);
      setFocused(Math.max(chosen, 0));
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!open || options.length === 0) return;
    const n = options.length;
    if (event.key === 'ArrowDown') setFocused((i) => (i + 1) % n);
    else if (event.key === 'ArrowUp') setFocused((i) => (i - 1 + n) % n);
    else if (event.key === 'Enter') {
      if (focused >= 0) choose(options[focused]);
    } else if (event.key === 'Escape') close();
    else return;
    event.preventDefault();
  };

  return (
    <div ref={root} className={['custom-select', open ? 'open' : '', disabled ? 'disabled' : '', className].filter(Boolean).join(' ')}>
      <div
        className="custom-select-control"
        role="combobox"
        aria-label="Select timeframe"
        aria-expanded={open}
        aria-disabled={disabled}
        tabIndex={disabled ? -1 : 0}
        onClick={toggle}
        onKeyDown={onKeyDown}
      >
        <span className="custom-select-value">{chosen >= 0 ? options[chosen].label : placeholder}</span>
        <ChevronDown size={16} className="custom-select-chevron" />
      </div>
      {open && (
        <ul ref={list} className="custom-select-options" role="listbox">
          {options.map((option, i) => (
            <li
              key={option.value}
              role="option"
              aria-selected={i === chosen}
              className={['custom-select-option', i === focused ? 'focused' : '', i === chosen ? 'chosen' : ''].filter(Boolean).join(' ')}
              onClick={() => choose(option)}
            >
              <span>{option.label}</span>
              {i === chosen && <span className="custom-select-check">✓</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
