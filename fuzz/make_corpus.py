#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs to fuzz/corpus/<target>/.

Each seed is a small page or value as the sites send it, in the input layout
that its target reads (see the comment at the top of each target): leading
choice bytes, then fields separated by zero bytes. Run again after changing a
seed here; the corpus files are kept in the repository.
"""

import gzip
import pathlib
import shutil

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def gbk(text):
    return text.encode("gbk")


def utf8(text):
    return text.encode("utf-8")


def fields(*parts):
    return b"\0".join(parts)


def page(title, body_lines):
    lines = ["<!DOCTYPE html>", "<html><head><title>" + title + "</title></head><body>"]
    lines += body_lines + ["</body></html>"]
    return "\r\n".join(lines) + "\r\n"


BOOKS = [(1234, "帝霸", "玄幻"), (88, "斗罗大陆", "玄幻"), (905, "三体 第一部", "科幻")]

SITE1_RESULTS = page("搜索结果", [
    '<li><a class="bookname" href="/book/%d.html">%s</a></li>' % (i, t) for i, t, _ in BOOKS
])
SITE1_LINKS = page("帝霸TXT下载", [
    '<ul class="down">',
    '<li><a class="down_url" href="/d/1234.txt">TXT下载</a></li>',
    '<li><a class="down_url" href="/d/1234.zip">ZIP下载</a></li>',
    "</ul>",
])
SITE2_RESULTS = page("搜索 帝霸", [
    '<li><i class="tag-blue">%s</i><a href="/book/%d.html">%s</a>最新章节'
    '<span class="time">2024-03-0%d</span></li>' % (c, i, t, n + 1)
    for n, (i, t, c) in enumerate(BOOKS)
])
SITE2_LINKS = page("帝霸下载", [
    '<a class="btn_b" href="down/1234.txt" rel="nofollow" target="_blank">TXT下载</a>',
    '<a class="btn_b" href="down/1234.zip" rel="nofollow" target="_blank">ZIP下载</a>',
])
SITE3_RESULTS = page("站内搜索", [
    '<h3><a rpos="" cpos="title" href="https://site3.demo/book/%d.html"  target="_blank">'
    "%s</a></h3>" % (i, t) for i, t, _ in BOOKS
])
SITE3_LINKS = page("《帝霸》", [
    "<a class=\"downButton\" href='/du/34/1234/' title=\"《帝霸》在线阅读\">在线阅读</a>",
])

# The pages of each site with the choice byte of the matcher and fill targets:
# bits 0-1 the site, bit 2 the link pattern, bit 6 a page served as UTF-8.
SITE_PAGES = {
    "site1_results": (0x40, utf8(SITE1_RESULTS)),
    "site1_links": (0x44, utf8(SITE1_LINKS)),
    "site2_results": (0x01, gbk(SITE2_RESULTS)),
    "site2_links": (0x05, gbk(SITE2_LINKS)),
    "site3_results": (0x42, utf8(SITE3_RESULTS)),
    "site3_links": (0x46, utf8(SITE3_LINKS)),
}


def site_pages():
    seeds = {name: bytes([choice]) + body for name, (choice, body) in SITE_PAGES.items()}
    # More rows than the targets' match cap of 8.
    many = page("搜索结果", [
        '<li><a class="bookname" href="/book/%d.html">%s 第%d部</a></li>' % (1000 + n, t, n)
        for n in range(1, 4) for _, t, _ in BOOKS
    ])
    seeds["site1_results_past_cap"] = bytes([0x40]) + utf8(many)
    # The same rows with other run options: case, multi-line, only the first match.
    seeds["site2_results_case_first"] = bytes([0x01 | 8 | 16 | 32]) + gbk(SITE2_RESULTS)
    return seeds


def text_ops():
    def case(switches, start, count, text, marker, other):
        return bytes([switches, start & 0xFF, count & 0xFF]) + fields(text, marker, other)

    row = gbk('<a class="bookname" href="/book/12.html">帝霸</a>')
    return {
        "between_row": case(0, 1, 0, row, b'href="', b'">'),
        "between_quote_marker": case(0, 1, 0, row, gbk("href=#引号"), gbk("#引号>")),
        "header_line": case(1, 1, 0, b"Content-Type: text/html; charset=GBK", b":", b";"),
        "cookie_items": case(2, 1, 2, b"a=1; b=2; c=3", b"; ", b";"),
        "full_width_blanks": case(0, 3, 0, gbk("　 帝霸　第一章 　"), gbk("　"), b" "),
        "second_byte_letters": case(1, 1, 0, b"\x81\x41\x41\x62\xb0\xa1A", b"A", b"x"),
        "numbers": case(2, -2, 4, gbk("  -42abc１２３"), gbk("１"), b"1"),
    }


def codepage():
    chinese = "帝霸 第一章 少年李七夜，三千世界！"
    return {
        "gbk": b"\0" + gbk(chinese),
        "gbk_long": b"\x51" + gbk(chinese),
        "utf8": b"\0" + utf8(chinese),
        "lone_lead_bytes": b"\0" + gbk("帝霸") + b"\x81" + b"abc\xff\x80" + gbk("章") + b"\xb0",
        "utf16": b"\0" + chinese.encode("utf-16-le") + "\ud800x".encode("utf-16-le", "surrogatepass"),
        "ascii_address": b"\0" + b"https://127.0.0.1:18444/du/34/1234/" + gbk("帝霸") + b".txt",
    }


def address():
    return {
        "https_port": b"\0\0https://www.Site1.example:8443/book/1234.html?x=1#top",
        "no_scheme": b"\0\0127.0.0.1:18080/search.htm?keyword=%E5%B8%9D",
        "search_service": b"\1\0search.example/cse/site/?cc=site3.demo&s=3003&q=",
        "levels": b"\2\2http://a.b.c.d.example.com.cn/x/y",
        "root_levels": b"\3\1https://files.site3.example:18444/du/1/",
        "gbk_host": b"\0\0http://" + gbk("帝霸") + b".example/",
    }


def cookies():
    block = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n"
             b"Set-Cookie: PHPSESSID=ab12cd; path=/\r\n"
             b"Set-Cookie: visited=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT\r\n"
             b"Set-Cookie: lang=zh\r\n\r\n")
    return {
        "response": fields(block, b"PHPSESSID=old; theme=dark", b"PHPSESSID=ab12cd; visited=deleted"),
        "no_cookies": fields(b"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", b"a=1", b""),
        "repeats": fields(b"Set-Cookie: a=1\r\nSet-Cookie: a=1\r\n", b"a = 1 ; b=2;b=2", b" a=1 ;c=3"),
    }


def gunzip():
    body = gbk(SITE2_LINKS) * 4
    stream = gzip.compress(body, mtime=0)
    return {
        "page": b"\0\0\0" + stream,
        "page_cut": b"\0\0\0" + stream[: len(stream) // 2],
        "page_and_junk": b"\0\0\0" + stream + b"junk after the member",
        "utf8_page": b"\0\0\0" + gzip.compress(utf8(SITE3_LINKS), mtime=0),
        "round_trip": b"\1\0\x40" + utf8(SITE3_LINKS),
        "round_trip_zeros": b"\1\1\0" + bytes(2000),
        "round_trip_windows": b"\3\x30\x39" + gbk(SITE2_RESULTS),
        "not_gzip": b"\0\0\0" + b"<html>not compressed</html>",
    }


def download_names():
    def case(switches, address, name, *taken):
        return bytes([switches]) + fields(utf8(address), name, *[utf8(t) for t in taken])
    return {
        "plain": case(0, "https://dl.demo/12/12345/book.txt", utf8("帝霸.txt")),
        "taken": case(0, "https://dl.demo/x", utf8("帝霸.txt"), "帝霸.txt", "帝霸 (1).txt"),
        "counted": case(0, "https://dl.demo/x", utf8("帝霸 (7).txt"), "帝霸 (7).txt"),
        "gbk_bytes": case(1, "https://dl.demo/x", gbk("帝霸.txt")),
        "dot_dot": case(0, "https://dl.demo/12/%E5%B8%9D%E9%9C%B8.txt", b".."),
        "traversal": case(0, "https://dl.demo/%2e%2e%2f", b"../../etc/x.txt"),
        "zero": case(2, "https://dl.demo/book.txt", b"a\1b.txt"),
        "partial": case(0, "https://dl.demo/.orvu-0123456789abcdef.part", b".orvu-1.part"),
        "gbk_address": case(0, "https://dl.demo/%B5%DB%B0%D4.txt", b""),
    }


TARGETS = {
    "fuzz_text_ops": text_ops,
    "fuzz_codepage": codepage,
    "fuzz_address": address,
    "fuzz_cookies": cookies,
    "fuzz_gunzip": gunzip,
    "fuzz_regex_matcher": site_pages,
    "fuzz_fill_lists": site_pages,
    "fuzz_download_names": download_names,
}


def main():
    for target, seeds in TARGETS.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds().items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
