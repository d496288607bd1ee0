#!/usr/bin/perl
# Writes test-geoip.mmdb: a tiny database in the MaxMind DB format with country and AS
# number in the same records, as the engine reads both from one file. Needs Debian's
# libmaxmind-db-writer-perl. Run from anywhere:  perl make_test_geoip.pl
#
#   192.0.2.0/24      country CN, AS 4134
#   198.51.100.0/24   country US, AS 15169
#   203.0.113.0/25    country CN, AS 4809
#   203.0.113.128/25  no country, AS 64500
#   2001:db8:cc::/48  country CN, AS 4134
use strict;
use warnings;
use File::Basename qw(dirname);
use MaxMind::DB::Writer::Tree;

my %types = (
    country                  => 'map',
    iso_code                 => 'utf8_string',
    autonomous_system_number => 'uint32',
);

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'Kelvra-Test-Country-ASN',
    languages             => ['en'],
    description           => { en => 'Kelvra rule tests' },
    map_key_type_callback => sub { $types{ $_[0] } },
    alias_ipv6_to_ipv4    => 1,
    # The test networks are documentation ranges, which the writer drops by default.
    remove_reserved_networks => 0,
);

sub record {
    my ($country, $asn) = @_;
    my %r = (autonomous_system_number => $asn);
    $r{country} = { iso_code => $country } if defined $country;
    return \%r;
}

$tree->insert_network('192.0.2.0/24',     record('CN', 4134));
$tree->insert_network('198.51.100.0/24',  record('US', 15169));
$tree->insert_network('203.0.113.0/25',   record('CN', 4809));
$tree->insert_network('203.0.113.128/25', record(undef, 64500));
$tree->insert_network('2001:db8:cc::/48', record('CN', 4134));

my $out = dirname(__FILE__) . '/test-geoip.mmdb';
open my $fh, '>:raw', $out or die "cannot write $out: $!";
$tree->write_tree($fh);
close $fh;
