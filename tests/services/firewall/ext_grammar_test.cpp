// The checker of the extension lines: it must pass the forms the filter
// pass writes and catch the malformed ones, or the golden tests that rely
// on it would prove nothing.
#include <gtest/gtest.h>

#include "ext_grammar.h"

namespace {

// Both tables go through extgrammar::check, which returns an empty string for a well-formed line
// and otherwise a message naming the first fault it meets.
TEST(ExtensionGrammar, GoodAndBadLines) {
    // Several lines sit on the edge of what is accepted: 15 is the highest webstr content value, a
    // MAC may mix upper and lower case, an ndpi name may hold parentheses, and the double space
    // after advgrp_4 yields no empty word. The last line uses no extension and must pass too.
    const char* good[] = {
        "-A FORWARD -i ixp1 -o br0 -j TRIGGER --trigger-type in",
        "-A PREROUTING -d 10.0.0.2 -j TRIGGER --trigger-type dnat",
        "-A trigger_out -p tcp -m tcp --dport 6000:6010 -j TRIGGER --trigger-type out --trigger-proto tcp "
        "--trigger-match 6000-6010 --trigger-relate 7000-7010",
        "-A FORWARD -i br0 -o ixp1 -p tcp -m webstr --content 15 -j REJECT --reject-with tcp-reset",
        "-A advgrp_2 -p tcp -m webstr --host \"a.example<&nbsp;>b c<&nbsp;>\" -j logreject",
        "-A advgrp_2 -p tcp -m webstr --url \"casino<&nbsp;>\" -j REJECT --reject-with tcp-reset",
        "-A advgrp_4  -p tcp -m layer7 --l7proto ares -j DROP",
        "-A advgrp_4 -m ipp2p --xdcc -j DROP",
        "-A advgrp_4 -m ndpi --proto sina(weibo) -j DROP",
        "-A grp_1 -i br0 -m mac --mac-destination 00:11:22:aa:BB:cc -j DROP",
        "-A grp_1 -s 192.168.1.10/31 -j DROP",
    };
    for (const char* l : good) EXPECT_EQ(extgrammar::check(l), "") << l;
    // With --host "a" -j ACCEPT " the third quote opens a group that never closes, so split fails.
    // The escaped quote in the next line does split, into the value a"b, and plain_quoted then
    // refuses it. In "-i -j -j DROP" the closing loop of check catches an option where the
    // interface name belongs.
    const char* bad[] = {
        "-A FORWARD -i ixp1 -j TRIGGER",
        "-A FORWARD -i ixp1 -j TRIGGER --trigger-type sideways",
        "-A FORWARD -i ixp1 -j TRIGGER --trigger-type in --trigger-proto tcp",
        "-A trigger_out -p tcp -j TRIGGER --trigger-type out --trigger-proto icmp --trigger-match 1-2 "
        "--trigger-relate 3-4",
        "-A trigger_out -p tcp -j TRIGGER --trigger-type out --trigger-proto tcp --trigger-match 1:2 "
        "--trigger-relate 3-4",
        "-A FORWARD -m webstr --content 16 -j DROP",
        "-A FORWARD -m webstr --content -j DROP",
        "-A advgrp_2 -m webstr --host \"a\" -j ACCEPT \" -j DROP",
        "-A advgrp_2 -m webstr --host \"a\\\"b\" -j DROP",
        "-A advgrp_2 -m webstr --cookie \"a\" -j DROP",
        "-A advgrp_4 -m layer7 --l7proto -j DROP",
        "-A advgrp_4 -m layer7 --l7proto \"a b\" -j DROP",
        "-A advgrp_4 -m ipp2p --all -j DROP",
        "-A advgrp_4 -m ndpi --protocol http -j DROP",
        "-A grp_1 -m mac --mac-destination 00:11:22:33:44 -j DROP",
        "-A grp_1 --mac-destination 00:11:22:33:44:55 -j DROP",
        "-A grp_1 -i -j -j DROP",
        "-A grp_1 -s 1.2.3.4\n-A INPUT -j ACCEPT",
    };
    // Any message satisfies this, so the test does not show which check refused a line; a new line
    // should hold one fault only.
    for (const char* l : bad) EXPECT_NE(extgrammar::check(l), "") << l;
}

}  // namespace
