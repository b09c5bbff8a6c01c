// Calls to the native side: one POST per call to the page's own origin, told
// apart by the X-Orlavo-Answer header (docs/transport.md).

export const invokeBase = 'orlavo://localhost/__invoke/';

/** Arguments of a call: a JSON value, or a raw byte payload. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

interface SharedBuffers {
  take(token: string): Promise<ArrayBuffer>;
  release(buffer: ArrayBuffer): void;
}

declare global {
  interface Window {
    /** Set by the window's web extension: large byte bodies arrive here. */
    __orlavoShared?: SharedBuffers;
  }
}

interface SharedAnswer {
  token: string;
  length: number;
}

function requestBody(args: InvokeArgs): { body: BodyInit; contentType: string } {
  if (args instanceof ArrayBuffer || args instanceof Uint8Array) {
    return { body: args as BodyInit, contentType: 'application/octet-stream' };
  }
  return { body: JSON.stringify(args), contentType: 'application/json' };
}

async function takeShared(answer: SharedAnswer): Promise<ArrayBuffer> {
  const shared = window.__orlavoShared;
  if (!shared) throw `No shared buffer channel for token ${answer.token}`;
  const buffer = await shared.take(answer.token);
  if (buffer.byteLength !== answer.length) {
    console.warn(`shared buffer ${answer.token}: ${buffer.byteLength} bytes, announced ${answer.length}`);
  }
  return buffer;
}

/**
 * Gives back the memory of a byte answer the page is done with, at once rather
 * than whenever the garbage collector gets to it. The buffer reads as zeros
 * afterwards. Buffers that came in a response body are left to the collector.
 */
export function releaseBytes(buffer: ArrayBuffer): void {
  window.__orlavoShared?.release(buffer);
}

/**
 * Calls the command or facility operation `name`. Resolves with the success
 * value (parsed JSON, or an ArrayBuffer for byte bodies); rejects with the
 * parsed error record for "error" answers and with a text for every refusal
 * of the bridge and every failure of the transport itself.
 */
export async function invoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  const { body, contentType } = requestBody(args);
  let response: Response;
  try {
    response = await fetch(invokeBase + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': contentType },
      body,
    });
  } catch (failure) {
    throw `Could not reach the native side for ${name}: ${String(failure)}`;
  }
  const answer = response.headers.get('X-Orlavo-Answer');
  switch (answer) {
    case 'json':
      return (await response.json()) as T;
    case 'bytes':
      return (await response.arrayBuffer()) as T;
    case 'shared':
      return (await takeShared((await response.json()) as SharedAnswer)) as T;
    case 'error':
      throw await response.json();
    case 'rejected':
      throw String(await response.json());
    default:
      throw `Unexpected answer to ${name} (status ${response.status}, X-Orlavo-Answer ${answer ?? 'missing'})`;
  }
}
