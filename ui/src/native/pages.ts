// The pages of a PDF source, as the native side reads them.

import { invoke } from './transport';

/** A page's own size in print (its TrimBox, else its MediaBox), in inches. */
export interface PageSize {
  width_inches: number;
  height_inches: number;
}

/** Whether the path names a document that can have pages (by its extension, as the native side decides). */
export function isPagedPath(path: string): boolean {
  return /\.pdf$/i.test(path);
}

/** Every page's size, in order. */
export async function pdfPages(path: string): Promise<PageSize[]> {
  const answer = await invoke<{ pages: PageSize[] }>('get_pdf_pages', { path });
  return answer.pages;
}
