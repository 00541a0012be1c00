/*
 * Defines a GTlsDatabase subclass that consults the TLS backend's default database first and the
 * certificates of one extra PEM file second, plus the factory that builds it. newTlsDatabase
 * returns the plain system database when no extra file loads. Otherwise it returns a combined
 * object that owns references to both. Verification and issuer lookups fall through from system to
 * extra, while certificate handles come from the system database only. The type is registered
 * once, on first use, through a function-local static.
 */
#include "platform/net/tls_database.h"

namespace flumora::net {
namespace {

// A database with two sources of trust: a chain is trusted when either the
// system store or the extra authorities accept it.
struct CombinedTlsDatabase {
  // The parent instance must come first, so a GTlsDatabase pointer to the object can be cast to
  // this struct.
  GTlsDatabase parent;
  GTlsDatabase* system;
  GTlsDatabase* extra;
};
struct CombinedTlsDatabaseClass {
  GTlsDatabaseClass parent_class;
};

GType combinedTlsDatabaseType();
// This cast is valid only for instances of the combined type, whose first member is the parent
// instance.
CombinedTlsDatabase* self(GTlsDatabase* db) { return reinterpret_cast<CombinedTlsDatabase*>(db); }

GTlsCertificateFlags verifyChain(GTlsDatabase* db, GTlsCertificate* chain, const gchar* purpose,
                                 GSocketConnectable* identity, GTlsInteraction* interaction,
                                 GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                 GError** error) {
  CombinedTlsDatabase* d = self(db);
  GError* systemError = nullptr;
  // Without a system database the chain starts out as signed by an unknown authority, so only the
  // extra file can accept it.
  GTlsCertificateFlags result =
      d->system ? g_tls_database_verify_chain(d->system, chain, purpose, identity, interaction,
                                              flags, cancellable, &systemError)
                : G_TLS_CERTIFICATE_UNKNOWN_CA;
  // Any flag, not just an unknown authority, sends the chain to the extra database; an expired
  // chain fails there too, and the system result is returned.
  if (result != 0 && d->extra) {
    GTlsCertificateFlags extraResult = g_tls_database_verify_chain(
        d->extra, chain, purpose, identity, interaction, flags, cancellable, nullptr);
    if (extraResult == 0) {
      g_clear_error(&systemError);
      // Zero flags means trusted; the system error is cleared, so no error is reported together
      // with success.
      return GTlsCertificateFlags(0);
    }
  }
  if (systemError) g_propagate_error(error, systemError);
  return result;
}

GTlsCertificate* lookupIssuer(GTlsDatabase* db, GTlsCertificate* certificate,
                              GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                              GCancellable* cancellable, GError** error) {
  CombinedTlsDatabase* d = self(db);
  // The system database is asked first, so when both know the issuer the system's certificate
  // wins. Lookup errors are ignored, and a miss returns a plain null.
  for (GTlsDatabase* source : {d->system, d->extra}) {
    if (!source) continue;
    if (GTlsCertificate* issuer = g_tls_database_lookup_certificate_issuer(
            source, certificate, interaction, flags, cancellable, nullptr))
      return issuer;
  }
  (void)error;
  return nullptr;
}

GList* lookupIssuedBy(GTlsDatabase* db, GByteArray* issuerRawDn, GTlsInteraction* interaction,
                      GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  CombinedTlsDatabase* d = self(db);
  GList* all = nullptr;
  for (GTlsDatabase* source : {d->system, d->extra}) {
    if (!source) continue;
    // Results from both sources are joined into one list, with the system's first.
    all = g_list_concat(all, g_tls_database_lookup_certificates_issued_by(
                                 source, issuerRawDn, interaction, flags, cancellable, nullptr));
  }
  (void)error;
  return all;
}

gchar* createHandle(GTlsDatabase* db, GTlsCertificate* certificate) {
  CombinedTlsDatabase* d = self(db);
  // Certificates from the extra file get no handle; lookupForHandle likewise asks only the system
  // database.
  return d->system ? g_tls_database_create_certificate_handle(d->system, certificate) : nullptr;
}

GTlsCertificate* lookupForHandle(GTlsDatabase* db, const gchar* handle,
                                 GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                 GCancellable* cancellable, GError** error) {
  CombinedTlsDatabase* d = self(db);
  return d->system ? g_tls_database_lookup_certificate_for_handle(d->system, handle, interaction,
                                                                  flags, cancellable, error)
                   : nullptr;
}

void finalize(GObject* object) {
  CombinedTlsDatabase* d = reinterpret_cast<CombinedTlsDatabase*>(object);
  // Releases the references that newTlsDatabase handed over, before chaining to the parent's
  // finalize.
  g_clear_object(&d->system);
  g_clear_object(&d->extra);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void classInit(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GTlsDatabaseClass* db = G_TLS_DATABASE_CLASS(klass);
  db->verify_chain = verifyChain;
  db->lookup_certificate_issuer = lookupIssuer;
  db->lookup_certificates_issued_by = lookupIssuedBy;
  db->create_certificate_handle = createHandle;
  db->lookup_certificate_for_handle = lookupForHandle;
}

GType combinedTlsDatabaseType() {
  // The static makes the registration run once; later calls return the same type.
  static GType type = g_type_register_static_simple(
      G_TYPE_TLS_DATABASE, "FlumoraCombinedTlsDatabase", sizeof(CombinedTlsDatabaseClass),
      classInit, sizeof(CombinedTlsDatabase), nullptr, GTypeFlags(0));
  return type;
}

}  // namespace

std::string extraCertificateAuthorityPath() {
  // When the variable is unset the path is empty, which newTlsDatabase treats as no extra
  // authority.
  const char* path = g_getenv("FLUMORA_EXTRA_CA");
  return path ? path : "";
}

GTlsDatabase* newTlsDatabase(const std::string& extraCaPath) {
  // The backend's reference is either returned as is or handed to the combined object, which
  // releases it in finalize.
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  GTlsDatabase* extra = nullptr;
  // A file that does not load leaves extra null, and the load error is not reported.
  if (!extraCaPath.empty()) extra = g_tls_file_database_new(extraCaPath.c_str(), nullptr);
  // With no extra authorities, the system database is returned without the combined wrapper.
  if (!extra) return system;
  auto* d = static_cast<CombinedTlsDatabase*>(g_object_new(combinedTlsDatabaseType(), nullptr));
  d->system = system;
  d->extra = extra;
  return G_TLS_DATABASE(d);
}

}  // namespace flumora::net
