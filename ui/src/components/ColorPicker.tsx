import { useState } from "react";
import { useDictionary } from "../i18n";
import { hexToHsl, hslToHex, type Hsl } from "./color";

interface ColorPickerProps {
  value: string | null;
  onChange(color: string): void;
  presets: readonly string[];
}

function slidersFrom(value: string | null): Hsl | null {
  return value && value.length === 7 && value.startsWith("#") ? hexToHsl(value) : null;
}

export function ColorPicker({ value, onChange, presets }: ColorPickerProps) {
  const dict = useDictionary();
  const [open, setOpen] = useState(false);
  const [hsl, setHsl] = useState<Hsl>(() => slidersFrom(value) ?? { h: 140, s: 40, l: 40 });

  const toggle = () => {
    if (!open) {
      const fromValue = slidersFrom(value);
      if (fromValue) setHsl(fromValue);
    }
    setOpen(!open);
  };
  const move = (next: Hsl) => {
    setHsl(next);
    onChange(hslToHex(next.h, next.s, next.l));
  };
  const current = hslToHex(hsl.h, hsl.s, hsl.l);
  // One slider a channel, each drawn with the colours it would give at the other two channels' values.
  const channels: { key: keyof Hsl; label: string; min: number; max: number; stops: string }[] = [
    { key: "h", label: "hue", min: 0, max: 360, stops: [0, 60, 120, 180, 240, 300, 360].map((h) => `hsl(${h} ${hsl.s}% ${hsl.l}%)`).join(", ") },
    { key: "s", label: "saturation", min: 0, max: 100, stops: `hsl(${hsl.h} 0% ${hsl.l}%), hsl(${hsl.h} 100% ${hsl.l}%)` },
    { key: "l", label: "lightness", min: 10, max: 90, stops: `hsl(${hsl.h} ${hsl.s}% 10%), hsl(${hsl.h} ${hsl.s}% 50%), hsl(${hsl.h} ${hsl.s}% 90%)` },
  ];

  return (
    <div>
      <div className="flex flex-wrap items-center gap-1.5">
        {presets.map((color) => (
          <button
            key={color}
            type="button"
            aria-label={color}
            className="rounded-full transition-transform hover:scale-110"
            style={{
              width: 20,
              height: 20,
              background: color,
              border: `2px solid ${value?.toLowerCase() === color.toLowerCase() ? "var(--color-ink)" : "transparent"}`,
            }}
            onClick={() => {
              onChange(color.toLowerCase());
              setOpen(false);
            }}
          />
        ))}
        <button
          type="button"
          title={dict.common.moreColors}
          aria-label={dict.common.moreColors}
          aria-expanded={open}
          className="flex items-center justify-center rounded-full text-ink-mute"
          style={{
            width: 20,
            height: 20,
            fontSize: 10,
            background: "transparent",
            border: `1px solid ${open ? "var(--color-ink)" : "var(--rule)"}`,
          }}
          onClick={toggle}
        >
          ···
        </button>
      </div>
      {open && (
        <div className="mt-2 pt-2" style={{ borderTop: "1px solid var(--rule-soft)" }}>
          <div className="mb-2 flex items-center gap-2">
            <span className="rounded-full" style={{ width: 24, height: 24, background: current }} />
            <span className="font-mono" style={{ fontSize: 11, color: "var(--color-ink-mute)" }}>
              {current}
            </span>
          </div>
          {channels.map(({ key, label, min, max, stops }, index) => (
            <input
              key={key}
              type="range"
              aria-label={label}
              className={index < channels.length - 1 ? "color-slider mb-2 w-full" : "color-slider w-full"}
              min={min}
              max={max}
              value={hsl[key]}
              style={{ background: `linear-gradient(to right, ${stops})` }}
              onChange={(e) => move({ ...hsl, [key]: Number(e.target.value) })}
            />
          ))}
        </div>
      )}
    </div>
  );
}
