// A stand-in for the window's scheme handler: records every POST and answers
// it as the native side would.

import { vi } from 'vitest';

export interface RecordedCall {
  url: string;
  name: string;
  contentType: string | null;
  body: unknown;
}

export type Answer = { kind: string; body: BodyInit | null };

export function answer(kind: 'json' | 'error' | 'rejected' | 'shared', value: unknown): Answer {
  return { kind, body: JSON.stringify(value) };
}

export function bytesAnswer(bytes: Uint8Array): Answer {
  return { kind: 'bytes', body: bytes as BodyInit };
}

/** Installs a fetch that answers each call with `respond(name, args)`. */
export function installFakeFetch(respond: (name: string, body: unknown) => Answer | Promise<Answer>) {
  const calls: RecordedCall[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const headers = new Headers(init.headers);
    const contentType = headers.get('Content-Type');
    const body = contentType === 'application/json' ? JSON.parse(String(init.body)) : init.body;
    const name = decodeURIComponent(url.replace('orlavo://localhost/__invoke/', ''));
    calls.push({ url, name, contentType, body });
    const { kind, body: answerBody } = await respond(name, body);
    return new Response(answerBody, {
      status: 200,
      headers: {
        'X-Orlavo-Answer': kind,
        'Content-Type': kind === 'bytes' ? 'application/octet-stream' : 'application/json',
      },
    });
  });
  vi.stubGlobal('fetch', fetch);
  return { calls, fetch };
}
